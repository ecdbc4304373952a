#include "app/FileListRequest.h"

#include "base/Log.h"
#include "encoder/RecordingNames.h"
#include "recording/RecordingFolder.h"
#include "settings/Settings.h"
#include "web/FileListPage.h"
#include "web/FilePath.h"
#include "web/PageRoute.h"

#include <QFileInfo>
#include <QSet>

#include <map>

namespace korvanet {
namespace {

// The form's boxes are "C1" … "C1000".
constexpr int MaxRows = 1000;

struct Submission
{
    QString button;
    QStringList selected; // in the order of the boxes
};

// Each value decoded on its own, so a name with "&" or "," arrives whole.
Submission readSubmission(const QString &rawParameters)
{
    Submission submission;
    bool buttonSeen = false;
    std::map<int, QString> boxes;
    for (const PageField &field : pageFields(rawParameters)) {
        if (field.name == QLatin1String("B1") && !buttonSeen) {
            submission.button = field.value;
            buttonSeen = true;
            continue;
        }
        if (!field.name.startsWith(QLatin1Char('C')))
            continue;
        bool number = false;
        const int row = field.name.mid(1).toInt(&number);
        if (number && row >= 1 && row <= MaxRows && field.name.mid(1) == QString::number(row))
            boxes.try_emplace(row, field.value);
    }
    for (const auto &[row, name] : boxes)
        submission.selected.append(name);
    return submission;
}

// The recording now written, under its own name or the name its conversion will have.
bool isBeingRecorded(const QString &name, const QString &fileBeingRecorded)
{
    if (fileBeingRecorded.isEmpty())
        return false;
    const QString recording = QFileInfo(fileBeingRecorded).fileName();
    return name == recording || name == RecordedSectionName(recording);
}

void deleteRecording(const QString &folder, const QString &name, SettingsStore &store,
                     QSet<QString> &recorded, const QString &fileBeingRecorded, const QString &remoteAddress)
{
    const auto refuse = [&](const QString &why) {
        qCWarning(lcWeb).noquote() << QStringLiteral("filelist.asp from %1 asked to delete \"%2\" in %3; nothing "
                                                     "deleted: %4").arg(remoteAddress, name, folder, why);
    };
    // Exact case: the folder's names are case-sensitive, recorded.ini's sections are not.
    if (!recorded.contains(name))
        return refuse(QStringLiteral("recorded.ini has no recording of that name"));
    if (isProgramStateName(name))
        return refuse(QStringLiteral("it names one of the program's own files"));
    if (isBeingRecorded(name, fileBeingRecorded)) {
        qCInfo(lcWeb).noquote() << QStringLiteral("filelist.asp: \"%1\" is being recorded; it stays").arg(name);
        return;
    }
    const RemovalOutcome outcome = RemoveRecordingFile(folder, name);
    switch (outcome.result) {
    case Removal::Removed:
    case Removal::Missing:
        store.DeleteRecordedSection(name);
        recorded.remove(name);
        qCInfo(lcWeb).noquote() << QStringLiteral("filelist.asp from %1 deleted \"%2\" in %3%4")
                                       .arg(remoteAddress, name, folder,
                                            outcome.result == Removal::Missing
                                                ? QStringLiteral(" (the file was gone; its record went)")
                                                : QString());
        return;
    case Removal::Refused:
    case Removal::Failed:
        return refuse(outcome.reason);
    }
}

QList<RecordingRow> listRecordings(const QString &folder, const SettingsStore &store)
{
    // One read of recorded.ini for all rows: a read per value would parse the file
    // three times per row, seconds for a folder of a thousand recordings.
    const ProfileSnapshot recorded = store.RecordedSnapshot();
    QList<RecordingRow> rows;
    for (const QString &name : RecordingFolderFiles(folder))
        rows.append({name, recorded.read(name, QStringLiteral("Start")), recorded.read(name, QStringLiteral("Station")),
                     recorded.read(name, QStringLiteral("Title"))});
    return rows;
}

} // namespace

QString FileListRequest(const QString &rawParameters, Settings &settings, const QString &fileBeingRecorded,
                        const QString &remoteAddress)
{
    const QString folder = settings.recordingFolder();
    const Submission submission = readSubmission(rawParameters);
    if (!submission.selected.isEmpty() && submission.button == DeleteSelectedRows) {
        const QStringList sections = settings.store().RecordedSections();
        QSet<QString> recorded(sections.begin(), sections.end());
        for (const QString &name : submission.selected)
            deleteRecording(folder, name, settings.store(), recorded, fileBeingRecorded, remoteAddress);
    }
    return FileListPageText(listRecordings(folder, settings.store()));
}

} // namespace korvanet
