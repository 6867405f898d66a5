/*
 * Builds the Qt strings QML reads from a delete run's plain fields, afresh on each call and
 * without changing them. Names and folders are file-system bytes and go through decodedPath(),
 * while messages are read as UTF-8.
 */
#include "app/store/CleanupResult.h"

#include "app/store/QtValues.h"
#include "core/Paths.h"

namespace tidbin {

QStringList CleanupResult::failedNames() const {
    QStringList names;
    names.reserve(qsizetype(failed.size()));
    for (const std::string& name : failed)
        names.append(decodedPath(name));
    return names;
}

QString CleanupResult::methodName() const {
    return QString::fromUtf8(Cleaner::rawValue(method));
}

QStringList CleanupResult::failureMessages() const {
    QStringList messages;
    messages.reserve(qsizetype(failures.size()));
    for (const CleanupFailure& failure : failures)
        messages.append(decodedPath(failure.name) + QStringLiteral(": ") +
                        QString::fromStdString(failure.message));
    return messages;
}

// The check comes first because front() on an empty vector is undefined.
QString CleanupResult::firstFailureReason() const {
    return failures.empty() ? QString() : QString::fromStdString(failures.front().message);
}

QString CleanupResult::failureDetails() const {
    const std::string home = Paths::home();
    QStringList lines;
    lines.reserve(qsizetype(failures.size()));
    // arg() with several strings fills every place in one pass, so a "%2" inside a folder's name
    // stays as it is instead of taking the message.
    for (const CleanupFailure& failure : failures) {
        const QString message = QString::fromStdString(failure.message);
        // The Trash's messages name the folder themselves.
        if (message.contains(decodedPath(failure.folderPath)))
            lines.append(QStringLiteral("%1: %2").arg(decodedPath(failure.name), message));
        else
            lines.append(QStringLiteral("%1: %2 (%3)")
                             .arg(decodedPath(failure.name), message,
                                  decodedPath(Paths::abbreviate(failure.folderPath, home))));
    }
    // One failure gives one line without a trailing newline.
    return lines.join(QLatin1Char('\n'));
}

} // namespace tidbin
