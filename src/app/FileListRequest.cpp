#include "app/FileListRequest.h"

#include "base/Log.h"
#include "base/OffThread.h"
#include "base/StateFiles.h"
#include "encoder/RecordingNames.h"
#include "recording/RecordingFolder.h"
#include "settings/RecordedEntry.h"
#include "settings/Settings.h"
#include "web/FileListPage.h"
#include "web/FilePath.h"
#include "web/PageRoute.h"
#include "web/Routes.h"

#include <QDir>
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

// The sections a file's record may stand under: its own name and, for an
// unconverted recording, the name its conversion will have.
QStringList recordSections(const QString &name)
{
    const QString converted = RecordedSectionName(name);
    return converted == name ? QStringList{name} : QStringList{name, converted};
}

// A record stays while a file it describes is still there: "x.mp3" describes both
// "x.mp3" and the recording "x.mp3.wma" it will be converted from.
bool describesAFileInFolder(const QDir &folder, const QString &section)
{
    const auto present = [&folder](const QString &name) {
        const QFileInfo info(folder.filePath(name));
        return info.exists() || info.isSymLink();
    };
    return present(section) || (section.endsWith(QLatin1String(".mp3")) && present(section + QLatin1String(".wma")));
}

// Deletes the file and returns the records that go with it; `records`: the
// case-folded names of recorded.ini's sections that are still to stay.
QStringList deleteRecording(const QString &folder, const QString &name, QSet<QString> &records,
                            const QString &fileBeingRecorded, const QString &remoteAddress)
{
    const auto refuse = [&](const QString &why) {
        qCWarning(lcWeb).noquote() << PageName::FileList
                                          + QStringLiteral(" from %1 asked to delete \"%2\" in %3; nothing deleted: %4")
                                                .arg(remoteAddress, name, folder, why);
        return QStringList();
    };
    if (isProgramStateName(name))
        return refuse(QStringLiteral("it names one of the program's own files"));
    if (isBeingRecorded(name, fileBeingRecorded)) {
        qCInfo(lcWeb).noquote() << PageName::FileList + QStringLiteral(": \"%1\" is being recorded; it stays").arg(name);
        return {};
    }
    const RemovalOutcome outcome = RemoveRecordingFile(folder, name);
    if (outcome.result == Removal::Refused || outcome.result == Removal::Failed)
        return refuse(outcome.reason);
    QStringList recordsGone;
    for (const QString &section : recordSections(name)) {
        if (records.contains(section.toCaseFolded()) && !describesAFileInFolder(QDir(folder), section)) {
            records.remove(section.toCaseFolded());
            recordsGone << section;
        }
    }
    const QString said = recordsGone.isEmpty()
                             ? StateFile::Recorded + QStringLiteral(" had no record of it")
                             : QStringLiteral("its record [%1] went").arg(recordsGone.join(QStringLiteral("], [")));
    if (outcome.result == Removal::Removed)
        qCInfo(lcWeb).noquote() << PageName::FileList
                                       + QStringLiteral(" from %1 deleted \"%2\" in %3; %4")
                                             .arg(remoteAddress, name, folder, said);
    else
        qCInfo(lcWeb).noquote() << PageName::FileList
                                       + QStringLiteral(" from %1 asked to delete \"%2\", which is not in %3; %4")
                                             .arg(remoteAddress, name, folder, said);
    return recordsGone;
}

// Start, station and title of a file: under its own name, else, for an unconverted
// recording, under the name its conversion will have.
RecordingRow listedRow(const QString &name, const ProfileSnapshot &recorded)
{
    RecordedEntry entry = RecordedEntry::Read(recorded, name);
    if (const QString converted = RecordedSectionName(name); converted != name && entry.isEmpty())
        entry = RecordedEntry::Read(recorded, converted);
    return {name, entry.start, entry.station, entry.title};
}

// What the disk work found: the records that went with deleted files, and the files
// of the folder after the deletion.
struct FolderOutcome
{
    QStringList recordsGone;
    QStringList files;
};

// Off the main thread: deletes the ticked files and lists the folder. `records`: the
// case-folded names of recorded.ini's sections when the request came.
FolderOutcome deleteAndList(const QString &folder, const QStringList &selected, QSet<QString> records,
                            const QString &fileBeingRecorded, const QString &remoteAddress)
{
    FolderOutcome outcome;
    for (const QString &name : selected)
        outcome.recordsGone += deleteRecording(folder, name, records, fileBeingRecorded, remoteAddress);
    for (const QString &name : RecordingFolderFiles(folder)) {
        // Never listed, so never offered for deletion.
        if (!isProgramStateName(name))
            outcome.files.append(name);
    }
    return outcome;
}

QList<RecordingRow> listedRows(const QStringList &files, const SettingsStore &store)
{
    // One read of recorded.ini for all rows: a read per value would parse the file
    // three times per row, seconds for a folder of a thousand recordings.
    const ProfileSnapshot recorded = store.RecordedSnapshot();
    QList<RecordingRow> rows;
    rows.reserve(files.size());
    for (const QString &name : files)
        rows.append(listedRow(name, recorded));
    return rows;
}

} // namespace

void FileListRequest(const QString &rawParameters, Settings &settings, const QString &fileBeingRecorded,
                     const QString &remoteAddress, QObject *context, std::function<void(const QString &page)> done)
{
    Submission submission = readSubmission(rawParameters);
    if (submission.button != DeleteSelectedRows)
        submission.selected.clear();
    QSet<QString> records;
    if (!submission.selected.isEmpty()) {
        for (const QString &section : settings.store().RecordedSections())
            records.insert(section.toCaseFolded());
    }
    runOffThread(
        context,
        [folder = settings.recordingFolder(), selected = std::move(submission.selected), records = std::move(records),
         fileBeingRecorded, remoteAddress] {
            return deleteAndList(folder, selected, records, fileBeingRecorded, remoteAddress);
        },
        [&settings, done = std::move(done)](const FolderOutcome &outcome) {
            // One save for the whole batch.
            if (!outcome.recordsGone.isEmpty())
                settings.store().DeleteRecordedSections(outcome.recordsGone);
            done(FileListPageText(listedRows(outcome.files, settings.store())));
        });
}

} // namespace korvanet
