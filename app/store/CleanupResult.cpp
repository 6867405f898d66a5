#include "app/store/CleanupResult.h"

#include <QFile>

namespace tidbin {

namespace {

// Names are folder names: bytes in the file system's encoding.
QString decoded(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

} // namespace

QStringList CleanupResult::failedNames() const {
    QStringList names;
    names.reserve(qsizetype(failed.size()));
    for (const std::string& name : failed)
        names.append(decoded(name));
    return names;
}

QString CleanupResult::methodName() const {
    return QString::fromUtf8(Cleaner::rawValue(method));
}

QStringList CleanupResult::failureMessages() const {
    QStringList messages;
    messages.reserve(qsizetype(failures.size()));
    for (const CleanupFailure& failure : failures)
        messages.append(decoded(failure.name) + QStringLiteral(": ") +
                        QString::fromStdString(failure.message));
    return messages;
}

} // namespace tidbin
