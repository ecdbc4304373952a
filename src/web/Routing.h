#pragma once

#include <QString>

namespace korvanet {

enum class Route { Page, Redirect, File };

// Pages end in "asp" or "htm" or carry a query right after ".asp"; a path whose
// last segment holds no "." is a bare address: redirected to the root unless the
// redirect window is open, then a page. Everything else is a file.
Route routeFor(const QString &path, bool redirectWindowOpen);

} // namespace korvanet
