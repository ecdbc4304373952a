// Basic credentials as the Authorization header carries them.
#include "FuzzSupport.h"

#include "web/BasicAuth.h"
#include "web/HttpRequest.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input becomes the whole Authorization value, so a CRLF inside it starts a new header or
    // ends the head early.
    const QByteArray request = "GET /default.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
        + bytesOf(data, size) + "\r\n\r\n";
    const HttpRequest parsed = parseRequest(request);
    const QString decoded = DecBase64(parsed.basicCredentials);
    const Credentials credentials = splitCredentials(decoded);
    require(!credentials.user.contains(QLatin1Char(':')), "the user name ends at the first colon");
    // With a colon, user, colon and password must rebuild the decoded text exactly: "a:b:c" gives
    // user "a" and password "b:c".
    if (decoded.contains(QLatin1Char(':')))
        require(credentials.user + QLatin1Char(':') + credentials.password == decoded,
                "user and password make up the decoded text");
    else
        require(credentials.user.isEmpty() && credentials.password.isEmpty(), "no colon, no credentials");
    return 0;
}
