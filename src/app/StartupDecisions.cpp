/*
 * Pure helpers for the start-up sequence. They pick the audio device and the receiver model,
 * format the address label, and build the log lines of a first start without a window. Each
 * returns a value from its arguments alone. The password lines quote the program folder through
 * shellWord, so the command they show stays one shell word even when the folder holds spaces or
 * quotes.
 */
#include "app/StartupDecisions.h"

#include "app/Captions.h"

#include <QRegularExpression>

namespace korvanet {

QString chooseAudioDevice(const QStringList &devices, const QString &stored,
                          const QString &osVersion, const QString &fallback)
{
    // A stored name wins even when the current device list does not contain it.
    if (!stored.isEmpty())
        return stored;
    QString choice = fallback;
    // Case-sensitive, and the last matching entry wins.
    for (const QString &device : devices) {
        // With the "VISTA" tag a matching entry's full name is kept. Otherwise only a fixed
        // spelling is kept. The lower-case-initial spelling is tested second, so within one entry
        // it overrides the capital-initial one.
        if (osVersion == QLatin1String("VISTA")) {
            if (device.contains(QLatin1String("RadioSHARK")))
                choice = device;
            continue;
        }
        if (device.contains(QLatin1String("RadioSHARK")))
            choice = QStringLiteral("RadioSHARK");
        if (device.contains(QLatin1String("radioSHARK")))
            choice = QStringLiteral("radioSHARK");
    }
    return choice;
}

ReceiverModel chooseModel(const QString &version, const QString &audioDevice)
{
    // With no version, only the exact capital-initial device name means Shark; anything else, the
    // fallback included, means Shark2.
    if (version.isEmpty())
        return audioDevice == QLatin1String("RadioSHARK") ? ReceiverModel::Shark : ReceiverModel::Shark2;
    // An unknown value shows the initial selection.
    return receiverModel(version).value_or(ReceiverModel::Shark);
}

QString addressLabel(const QString &address, const QString &webPort, const QString &failure)
{
    if (address == failure || address.isEmpty())
        return caption::AddressUnavailable;
    QString text = QStringLiteral("http://") + address;
    if (webPort != QLatin1String("80"))
        text += QLatin1Char(':') + webPort;
    return text;
}

QString shellWord(const QString &text)
{
    // Built once. A text made only of these characters is already one shell word and is returned
    // unquoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Each single quote closes the quoted run, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {

QString setPasswordCommand(const QString &programFolder)
{
    return QStringLiteral("korvanet --home %1 --set-password").arg(shellWord(programFolder));
}

} // namespace

QString newPasswordLine(const QString &user, const QString &password, const QString &programFolder,
                        const QString &settingFile)
{
    // The generated password is written into this line in clear text.
    return QStringLiteral("first start without a window: the web pages ask for user \"%1\" and password \"%2\". "
                          "This is the only time the password is shown; only its hash is stored. To choose "
                          "another, run %3 and restart Korvanet (or stop Korvanet, write Pass=<new password> "
                          "under [Auth] in %4 and start it again).")
        .arg(user, password, setPasswordCommand(programFolder), settingFile);
}

QString keptPasswordLine(const QString &user, const QString &programFolder, const QString &settingFile)
{
    return QStringLiteral("first start without a window: the web pages ask for user \"%1\" and the password "
                          "%2 held before this start. To choose another, run %3 and restart Korvanet.")
        .arg(user, settingFile, setPasswordCommand(programFolder));
}

QString keptValuesLine(const QStringList &keys, const QString &settingFile)
{
    // No kept keys gives an empty string rather than a line.
    if (keys.isEmpty())
        return {};
    return QStringLiteral("first start: %1 already holds %2; these values are kept and only what is missing "
                          "is filled in")
        .arg(settingFile, keys.join(QLatin1String(", ")));
}

} // namespace korvanet
