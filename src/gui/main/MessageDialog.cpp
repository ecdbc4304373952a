/*
 * Implements the `Ui` messages and questions as non-modal message boxes. `message`, `messageThen`
 * and `ask` all go through `show`, which builds the box, adds an optional Help button, and reports
 * the answer through the `done` continuation when the box finishes. `m_open` holds the texts of
 * boxes on screen: a non-question whose text is already showing is dropped at once, and its
 * continuation is told "no".
 */
#include "gui/main/MessageDialog.h"

#include "app/Captions.h"
#include "base/Log.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace korvanet {
namespace {

// Any icon value not listed falls through to `NoIcon`.
QMessageBox::Icon boxIcon(Ui::Icon icon)
{
    switch (icon) {
    case Ui::Icon::Information: return QMessageBox::Information;
    case Ui::Icon::Exclamation: return QMessageBox::Warning;
    case Ui::Icon::Question: return QMessageBox::Question;
    case Ui::Icon::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageDialog::MessageDialog(QString helpFolder, QObject *parent)
    : QObject(parent), m_helpFolder(std::move(helpFolder))
{
}

void MessageDialog::message(Icon icon, const QString &text, Help help)
{
    qCInfo(lcApp).noquote() << "message:" << text;
    show(icon, text, help, false, {});
}

void MessageDialog::messageThen(Icon icon, const QString &text, std::function<void()> closed, Help help)
{
    qCInfo(lcApp).noquote() << "message:" << text;
    // The wrapper ignores the yes/no flag and calls `closed` only when one was given.
    show(icon, text, help, false, [closed = std::move(closed)](bool) {
        if (closed)
            closed();
    });
}

void MessageDialog::ask(const QString &text, std::function<void(bool)> answered)
{
    // Questions always get Yes and No buttons and no Help button.
    show(Icon::Question, text, Help::None, true, std::move(answered));
}

void MessageDialog::openUrl(const QString &url)
{
    // A failure to open the browser is only logged; the caller learns nothing of it.
    if (!QDesktopServices::openUrl(QUrl(url)))
        qCWarning(lcApp).noquote() << "no browser opened" << url;
}

void MessageDialog::show(Icon icon, const QString &text, Help help, bool question,
                         std::function<void(bool)> done)
{
    // A repeated failure (a start retried by every web request) must not pile up
    // boxes; the one on screen already says it.
    if (!question && m_open.contains(text)) {
        // A skipped duplicate still completes its continuation at once, so callers waiting on
        // `closed` or an answer go on.
        if (done)
            done(false);
        return;
    }
    // Questions are recorded too, so while a question is open, a message with the same text is
    // suppressed.
    m_open.insert(text);
    auto *box = new QMessageBox(boxIcon(icon), caption::ProgramName, text,
                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (help != Help::None) {
        QPushButton *helpButton = box->addButton(QMessageBox::Help);
        // The page name comes from the enum's integer: a `Help` value of 3 gives "topic3.html" in
        // the help folder.
        const QString page = QDir(m_helpFolder).filePath(
            QStringLiteral("topic%1.html").arg(int(help)));
        // The Help button opens the page and leaves the box open.
        helpButton->disconnect();
        connect(helpButton, &QPushButton::clicked, this, [this, page] {
            openUrl(QUrl::fromLocalFile(page).toString());
        });
    }
    // The text leaves `m_open` when the box finishes. `done` gets true only when Yes was the
    // clicked button, so Ok boxes always report false.
    connect(box, &QMessageBox::finished, this, [this, box, text, done = std::move(done)](int) {
        m_open.remove(text);
        if (done)
            done(box->standardButton(box->clickedButton()) == QMessageBox::Yes);
    });
    box->setModal(false);
    box->show();
}

} // namespace korvanet
