#pragma once

#include "base/Ui.h"

#include <QObject>
#include <QSet>

namespace korvanet {

// The desktop's messages and questions: message boxes titled "Korvanet", shown
// without blocking the event loop; answers come back through continuations.
class MessageDialog final : public QObject, public Ui
{
    Q_OBJECT
public:
    explicit MessageDialog(QString helpFolder, QObject *parent = nullptr);

    void message(Icon icon, const QString &text, Help help = Help::None) override;
    void messageThen(Icon icon, const QString &text, std::function<void()> closed,
                     Help help = Help::None) override;
    void ask(const QString &text, std::function<void(bool yes)> answered) override;
    void openUrl(const QString &url) override;

private:
    void show(Icon icon, const QString &text, Help help, bool question,
              std::function<void(bool yes)> done);

    QString m_helpFolder;
    // Texts of the messages on screen now: the same message is never stacked twice.
    QSet<QString> m_open;
};

} // namespace korvanet
