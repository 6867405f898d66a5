#pragma once

#include "core/Cleaner.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace tidbin {

// The outcome of one delete run. A plain value; not persisted.
struct CleanupResult {
    Q_GADGET
    Q_PROPERTY(qint64 count READ countValue CONSTANT)
    Q_PROPERTY(qint64 bytes READ bytesValue CONSTANT)
    Q_PROPERTY(QStringList failed READ failedNames CONSTANT)
    // "delete" or "trash".
    Q_PROPERTY(QString method READ methodName CONSTANT)

public:
    // Folders that are gone after the run.
    int64_t count = 0;
    // Their sizes as the store knew them when the run started; an unknown size adds 0.
    int64_t bytes = 0;
    // The name of each project whose folder is still there after a failed removal, in the
    // order the failures came in, once per failed project (duplicates included).
    std::vector<std::string> failed;
    // How the folders went.
    Cleaner::Method method = Cleaner::Method::Delete;

    qint64 countValue() const { return count; }
    qint64 bytesValue() const { return bytes; }
    QStringList failedNames() const;
    QString methodName() const;

    friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
};

} // namespace tidbin

Q_DECLARE_METATYPE(tidbin::CleanupResult)
