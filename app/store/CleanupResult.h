#pragma once

#include "core/Cleaner.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace tidbin {

// One folder a delete run could not remove, with the system's reason.
struct CleanupFailure {
    std::string name;        // the project's name
    std::string folderPath; // the folder that is still there
    std::string message;     // what the system said, e.g. "Permission denied"

    friend bool operator==(const CleanupFailure&, const CleanupFailure&) = default;
};

// The outcome of one delete run. A plain value; not persisted.
struct CleanupResult {
    Q_GADGET
    Q_PROPERTY(qint64 count READ countValue CONSTANT)
    Q_PROPERTY(qint64 bytes READ bytesValue CONSTANT)
    Q_PROPERTY(QStringList failed READ failedNames CONSTANT)
    // "delete" or "trash".
    Q_PROPERTY(QString method READ methodName CONSTANT)
    // "name: message" for each failure, in the order of `failed`.
    Q_PROPERTY(QStringList failureMessages READ failureMessages CONSTANT)
    // The first failure's reason as the system gave it ("Permission denied"); empty when
    // nothing failed.
    Q_PROPERTY(QString firstFailureReason READ firstFailureReason CONSTANT)
    // Every failure on a line of its own, "name: message (~/app/node_modules)", for a
    // tooltip; empty when nothing failed.
    Q_PROPERTY(QString failureDetails READ failureDetails CONSTANT)
    Q_PROPERTY(bool onlyNodeKind MEMBER onlyNodeKind CONSTANT)
    Q_PROPERTY(qint64 partlyRemoved READ partlyRemovedValue CONSTANT)

public:
    // Folders this run removed. A folder found already gone (another process removed it)
    // leaves the list but is not counted.
    int64_t count = 0;
    // Their sizes as the store knew them when the run started (an unknown size adds 0), and
    // for a folder a failed removal emptied part way, its size then less what is left.
    // Saturates at the largest int64_t rather than overflowing.
    int64_t bytes = 0;
    // The name of each project whose folder is still there after a failed removal, in the
    // order the failures came in, once per failed project (duplicates included).
    std::vector<std::string> failed;
    // How the folders went.
    Cleaner::Method method = Cleaner::Method::Delete;
    // The same failures with their folders and the system's messages, in the same order.
    std::vector<CleanupFailure> failures;
    // Only node_modules was looked for when the run started: its texts speak of node_modules,
    // otherwise of folders.
    bool onlyNodeKind = true;
    // Failed folders of which the removal took a part (counted in `bytes`).
    int64_t partlyRemoved = 0;
    // Folders found already gone (something else removed them first): not in `count`.
    int64_t alreadyGone = 0;

    qint64 countValue() const { return count; }
    qint64 partlyRemovedValue() const { return partlyRemoved; }
    qint64 bytesValue() const { return bytes; }
    QStringList failedNames() const;
    QString methodName() const;
    QStringList failureMessages() const;
    QString firstFailureReason() const;
    QString failureDetails() const;

    friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
};

} // namespace tidbin

Q_DECLARE_METATYPE(tidbin::CleanupResult)
