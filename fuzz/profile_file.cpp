// The profile files in the program folder (setting.ini, recorded.ini, registry.ini):
// damaged Shift_JIS, bare CR, lines of any length. A write must read back and leave
// every other value as it was.
#include "FuzzSupport.h"

#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>

using namespace korvanet;
using namespace korvanet::fuzz;

namespace {

const QString FileNames[] = {QStringLiteral("setting.ini"), QStringLiteral("recorded.ini"),
                             QStringLiteral("registry.ini")};
constexpr qsizetype SectionsCompared = 8;

struct Value
{
    QString section;
    QString key;
    QString value;
};

// The values of the first sections, as a snapshot reads them.
std::vector<Value> valuesOf(const ProfileFile &file)
{
    const ProfileSnapshot snapshot = file.snapshot();
    std::vector<Value> values;
    const QStringList sections = file.sections();
    for (qsizetype i = 0; i < qMin(sections.size(), SectionsCompared); ++i)
        for (const QString &key : file.keys(sections[i]))
            values.push_back({sections[i], key, snapshot.read(sections[i], key)});
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString &folder = scratchFolder();
    SettingsStore store(folder);
    const QString name = FileNames[data[0] % 3];
    const QString path = QDir(folder).filePath(name);
    for (const QString &other : FileNames)
        QFile::remove(QDir(folder).filePath(other));
    writeFile(path, bytesOf(data + 1, size - 1));

    const ProfileFile file(path);
    const QStringList sections = file.sections();
    store.ReadSetting(QStringLiteral("WEB"), QStringLiteral("Port"));
    store.RecordedSections();
    store.RecordedSnapshot().read(QStringLiteral("1"), QStringLiteral("Title"));
    store.RegReadStringOrNoEntry(SettingsStore::CurrentUser, QStringLiteral("Software\\Korvanet"),
                                 QStringLiteral("Path"));
    // Each read loads the whole file: a few keys are compared, the rest through the snapshot.
    constexpr qsizetype KeysRead = 4;
    const std::vector<Value> before = valuesOf(file);
    for (size_t i = 0; i < before.size(); ++i) {
        require(before[i].value.size() <= ProfileFile::MaxValueLength, "a value is cut at 1023");
        if (i < KeysRead)
            require(file.read(before[i].section, before[i].key) == before[i].value,
                    "a snapshot reads as the file's own read");
    }

    // Written into the file's first section (or a new one), the value must read back.
    // A write turns CR, LF and NUL in a name into spaces, so a section named with them
    // is one a write never reaches.
    const auto writable = [](const QString &name) {
        return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')) && !name.contains(QChar(0));
    };
    const QString section = !sections.isEmpty() && writable(sections[0]) ? sections[0] : QStringLiteral("Fuzz");
    const QString key = QStringLiteral("FuzzKey");
    require(file.write(section, key, QStringLiteral("42")), "the write is saved");
    require(file.read(section, key) == QLatin1String("42"), "a written value reads back");
    const ProfileSnapshot snapshot = file.snapshot();
    for (const Value &v : before) {
        if (v.section.compare(section, Qt::CaseInsensitive) == 0 && v.key.compare(key, Qt::CaseInsensitive) == 0)
            continue;
        require(snapshot.read(v.section, v.key) == v.value, "a write leaves the other values alone");
    }
    require(file.removeKey(section, key), "the key is removed");
    return 0;
}
