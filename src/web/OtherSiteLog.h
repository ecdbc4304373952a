#pragma once

#include <QSet>
#include <QString>

namespace korvanet {

// Requests that other sites' pages made are logged once per site: a page that sends
// them in a loop cannot fill the log. Up to MaxSites sites are remembered; one line
// says when later ones go unlogged. Main thread.
class OtherSiteLog
{
public:
    static constexpr qsizetype MaxSites = 256;

    // A request for `path` from `remoteAddress`, made by a page of `site`
    // (see otherSite()), that was answered without acting on it.
    void refused(const QString &site, const QString &path, const QString &remoteAddress);

private:
    QSet<QString> m_logged;
    bool m_fullLogged = false;
};

} // namespace korvanet
