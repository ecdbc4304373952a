#include "base/SafeSave.h"

#include <QSaveFile>

namespace korvanet {

QString flushOrDiscard(QSaveFile &file)
{
    if (file.flush())
        return {};
    const QString reason = file.errorString(); // the discard replaces it
    discard(file);
    return reason.isEmpty() ? QStringLiteral("the data did not reach the disk") : reason;
}

void discard(QSaveFile &file)
{
    file.cancelWriting();
    file.commit(); // after cancelWriting(), removes the temporary file and nothing else
}

} // namespace korvanet
