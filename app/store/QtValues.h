#pragma once

#include "core/Date.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <cmath>
#include <string>

// Conversions between the store's values (paths as bytes, Date) and what Qt shows: a path
// becomes text only for display and is never turned back into bytes for the file system.
namespace tidbin {

inline QString decodedPath(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// `date` in local time, at the millisecond that holds it (rounded down, never later): the
// one conversion every calendar reckoning uses (ages, month selection), so they agree on
// which day "now" is.
inline QDateTime toDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date.toUnix() * 1000.0)));
}

inline Date fromDateTime(const QDateTime& dateTime) {
    return Date::fromUnix(double(dateTime.toMSecsSinceEpoch()) / 1000);
}

} // namespace tidbin
