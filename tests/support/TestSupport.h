#pragma once

#include "base/Ui.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// Byte strings print as escaped text.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toPercentEncoding(" !\"#$&\'()*+,-./:;<=>?@[]^_`{|}~").constData() << '"';
}

namespace korvanet::test {

// A Ui that records every message and answers questions from a script
// (No once the script is used up).
class ScriptedUi final : public Ui
{
public:
    struct Shown
    {
        Icon icon;
        QString text;
        Help help;
    };

    void message(Icon icon, const QString &text, Help help = Help::None) override;
    void messageThen(Icon icon, const QString &text, std::function<void()> closed) override;
    void ask(const QString &text, std::function<void(bool yes)> answered) override;
    void openUrl(const QString &url) override;

    std::vector<Shown> messages;
    QStringList questions;
    QStringList openedUrls;
    std::deque<bool> answers;
};

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs the event loop until `done` is true or `timeoutMs` passes; true when done.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// The build folder (where the korvanet executable is).
QString buildDir();

} // namespace korvanet::test
