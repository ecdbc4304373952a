#include "FuzzSupport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace korvanet::fuzz {

void silenceLogs()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

const QString &scratchFolder()
{
    static const QTemporaryDir folder;
    static const QString path = folder.path();
    if (!folder.isValid()) {
        std::fprintf(stderr, "no scratch folder: %s\n", qPrintable(folder.errorString()));
        std::abort();
    }
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        std::abort();
    }
}

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

} // namespace korvanet::fuzz

// Every target starts quiet: the program's log would drown libFuzzer's own lines. A
// target with more to set up defines its own LLVMFuzzerInitialize, which calls
// silenceLogs() too.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *, char ***)
{
    korvanet::fuzz::silenceLogs();
    return 0;
}
