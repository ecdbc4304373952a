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

// A page's answer: its body, or nothing for "Not found". Called once, on the main
// thread, at once or, for a page that waits on the disk, later; a connection closed
// meanwhile is not answered.
using PageAnswer = std::function<void(std::optional<QString> body)>;

// `DispatchPage`: answers the page the path names.
using PageDispatcher = std::function<void(const PageRequest &, PageAnswer answer)>;

// A request answered with an endless stream: the handler owns `socket` from then on
// and writes the whole answer itself.
using StreamHandler = std::function<void(const PageRequest &, QTcpSocket *socket)>;

} // namespace korvanet
