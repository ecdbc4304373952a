#include "web/Routing.h"

namespace korvanet {

Route routeFor(const QString &path, bool redirectWindowOpen)
{
    const QString p = path.toLower();
    // A bare address has no extension in its last segment; looking at the last four
    // characters only would take "x.jpeg" or "x.html" for one.
    const bool bare = !path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).contains(QLatin1Char('.'));
    const qsizetype asp = p.indexOf(QLatin1String(".asp"));
    const bool queryAfterAsp = asp >= 0 && p.indexOf(QLatin1Char('?')) == asp + 4;
    if (p.endsWith(QLatin1String("asp")) || p.endsWith(QLatin1String("htm")) || queryAfterAsp
        || (bare && redirectWindowOpen))
        return Route::Page;
    if (bare)
        return Route::Redirect;
    return Route::File;
}

} // namespace korvanet
