#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace korvanet {

// Commands of the command line that act on the program folder and end at once:
// they run before any event loop and never start the core.

// The new web password: typed twice without echo when `in` is a terminal (prompts
// to `prompt`), else the first line of `in`. Nothing when the two differ or the
// input ended; `error` then says why.
std::optional<QString> ReadNewPassword(std::FILE *in, std::FILE *prompt, QString &error);

// Stores the hash of `password` in the folder's setting.ini (created when missing).
// Refuses an empty password. Tells to restart the program when it runs on the
// folder, since it reads the password at start. Returns the exit status.
int StoreNewPassword(const QString &programFolder, const QString &password, std::FILE *out,
                     std::FILE *err);

// --set-password: ReadNewPassword, then StoreNewPassword.
int SetPasswordCommand(const QString &programFolder, std::FILE *in, std::FILE *out, std::FILE *err);

// The control page's, the listen page's (browsers and phones) and the live stream's
// (any stream client) addresses on `host`.
QStringList PageUrls(const QString &host, const QString &webPort, const QString &streamingPort);

// --print-url: those addresses on this machine's LAN address (127.0.0.1 when it has
// none), with the ports of the folder's setting.ini or the defaults.
int PrintUrlCommand(const QString &programFolder, std::FILE *out);

} // namespace korvanet
