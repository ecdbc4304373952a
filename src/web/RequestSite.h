#pragma once

#include "http/RequestHead.h"

#include <QString>

namespace korvanet {

// A browser sends the saved password with whatever request another site's page
// makes it send: a form, an image, a script's fetch. Such a request names where it
// comes from. This reads that name.

// The other site whose page made the request, as the browser names it: its Origin
// header or, lacking one, the origin of its Referer, when that is not the origin the
// request was sent to (`scheme`, "://" and its `host`). Empty when it names that origin,
// or nothing at all (players, scripts and the player window send neither header).
// A value that names no origin ("null", an unreadable URL) is another site too, and
// so is a browser's "Sec-Fetch-Site" of another site on a request that names none
// (a page that sends no Referer). Origins read "scheme://host[:port]", lower case,
// without the scheme's default port; the text is printable ASCII, at most
// MaxSiteText characters.
QString otherSite(const RequestHead &head, const QString &host, QLatin1StringView scheme = QLatin1StringView("http"));

// What a request says of the page that made it, read once, so that the decision can be
// made again with the scheme and host a trusted proxy names.
struct RequestOrigin
{
    QString origin;    // of the Origin or else the Referer, or what the log shows of one that names none
    bool named = false; // origin is an origin ("scheme://host[:port]")
    QString fetchSite; // another site by Sec-Fetch-Site alone, for the log; empty when it says none
};
RequestOrigin requestOrigin(const RequestHead &head);
// otherSite() of what `origin` holds.
QString otherSite(const RequestOrigin &origin, const QString &host, QLatin1StringView scheme);

inline constexpr qsizetype MaxSiteText = 200;

} // namespace korvanet
