#pragma once

#include <QString>
#include <functional>

namespace korvanet {

// Everything the user must be told or asked goes through this interface: the
// desktop shows a message box titled "Korvanet", headless writes a log line and
// answers No, tests script the answers. Nothing here blocks: a question's answer
// arrives through its continuation.
class Ui
{
public:
    enum class Icon { Information, Exclamation, Question, Critical };
    // Help pages a message can point to (the Help button of the desktop box).
    enum class Help { None = 0, FirstStart = 1, EncoderMissing = 2 };

    virtual ~Ui() = default;

    virtual void message(Icon icon, const QString &text, Help help = Help::None) = 0;
    // Shows a message and calls `closed` once the user has dismissed it.
    virtual void messageThen(Icon icon, const QString &text, std::function<void()> closed,
                             Help help = Help::None) = 0;
    virtual void ask(const QString &text, std::function<void(bool yes)> answered) = 0;
    // Opens a page or file in the user's browser.
    virtual void openUrl(const QString &url) = 0;
};

// Headless: one log line per message, every question answered No.
class LogUi final : public Ui
{
public:
    void message(Icon icon, const QString &text, Help help = Help::None) override;
    void messageThen(Icon icon, const QString &text, std::function<void()> closed,
                     Help help = Help::None) override;
    void ask(const QString &text, std::function<void(bool yes)> answered) override;
    void openUrl(const QString &url) override;
};

} // namespace korvanet
