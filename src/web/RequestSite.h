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

inline constexpr qsizetype MaxSiteText = 200;

} // namespace korvanet
