#pragma once

#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;

namespace korvanet {

// What a page builder gets of one request routed to the pages.
struct PageRequest
{
    QString path;          // as requested, query included
    QString remoteAddress; // dotted IPv4
    int slot = 0;          // connection slot 1..255
    QString host;          // SlotHost: the Host value, for absolute links
    QString postData;      // trimmed POST body; empty for GET
    // Made by another site's page (HttpRequest::otherSite): the page it names is
    // shown, and nothing it asks for is done.
    bool fromOtherSite = false;
};

// `DispatchPage`: the page body when the path names a known page, nothing for
// "Not found".
using PageDispatcher = std::function<std::optional<QString>(const PageRequest &)>;

// A request answered with an endless stream: the handler owns `socket` from then on
// and writes the whole answer itself.
using StreamHandler = std::function<void(const PageRequest &, QTcpSocket *socket)>;

} // namespace korvanet
