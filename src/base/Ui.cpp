/*
 * Headless Ui: Information messages become info lines and all other icons become warnings, and the
 * Help page is ignored. Continuations run before the call returns, and every question gets No.
 */
#include "base/Ui.h"

#include "base/Log.h"

namespace korvanet {

void LogUi::message(Icon icon, const QString &text, Help)
{
    if (icon == Icon::Information)
        qCInfo(lcApp).noquote() << "message:" << text;
    else
        qCWarning(lcApp).noquote() << "message:" << text;
}

void LogUi::messageThen(Icon icon, const QString &text, std::function<void()> closed, Help help)
{
    message(icon, text, help);
    // There is no one to dismiss the message, so `closed` runs at once, on the caller's stack.
    if (closed)
        closed();
}

void LogUi::ask(const QString &text, std::function<void(bool)> answered)
{
    qCInfo(lcApp).noquote() << "question answered No (no one to ask):" << text;
    if (answered)
        answered(false);
}

void LogUi::openUrl(const QString &url)
{
    qCInfo(lcApp).noquote() << "no desktop to open" << url << "in";
}

} // namespace korvanet
