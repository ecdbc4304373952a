/*
 * Logs each site whose page made a refused request once, remembering up to MaxSites sites in
 * m_logged; past that cap, one warning says later sites go unlogged, and m_fullLogged keeps that
 * warning from being written again.
 */
#include "web/OtherSiteLog.h"

#include "base/Log.h"

namespace korvanet {

void OtherSiteLog::refused(const QString &site, const QString &path, const QString &remoteAddress)
{
    if (m_logged.contains(site))
        return;
    if (m_logged.size() >= MaxSites) {
        // std::exchange returns the old flag, so only the first call past the cap writes this
        // line.
        if (!std::exchange(m_fullLogged, true))
            qCWarning(lcWeb).noquote()
                << QStringLiteral("pages of more than %1 other sites made requests here; those of further "
                                  "sites are answered without acting on them as before, without a line each")
                       .arg(MaxSites);
        return;
    }
    m_logged.insert(site);
    // The path is cut to 200 characters so that a long requested path cannot make one log line
    // huge.
    qCWarning(lcWeb).noquote()
        << QStringLiteral("%1 from %2 was made by a page of %3, not by one of these pages: answered without "
                          "acting on it (a browser sends the saved password with what another site's page asks "
                          "for). Requests from that site are not logged again.")
               .arg(path.left(200), remoteAddress, site);
}

} // namespace korvanet
