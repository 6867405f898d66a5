#include "app/store/CleanupResult.h"

#include <QFile>

namespace tidbin {

QStringList CleanupResult::failedNames() const {
    QStringList names;
    names.reserve(qsizetype(failed.size()));
    // Names are folder names: bytes in the file system's encoding.
    for (const std::string& name : failed)
        names.append(QFile::decodeName(QByteArray::fromStdString(name)));
    return names;
}

QString CleanupResult::methodName() const {
    return QString::fromUtf8(Cleaner::rawValue(method));
}

} // namespace tidbin
