#pragma once

#include "core/Date.h"

#include <QString>
#include <cstdint>

// The texts every front end shows for sizes and ages, so the panel and the command line
// always agree.
namespace tidbin::Format {

// A byte count in decimal file style: "Zero KB", "1 byte", "999 bytes", "1 KB", "12 KB",
// "1.5 MB", "123.5 MB", "1.23 GB", "5 GB". KB whole, MB one decimal, GB and above two,
// trailing zeros dropped, in the locale's decimal separator (QLocale() by default).
QString byteCount(int64_t bytes);

// How long ago `date` was, seen from `now`: "just now" below an hour (and for a date in
// the future), else "1 hour ago", "3 days ago", "2 weeks ago", "1 year ago": the largest
// calendar unit that is at least 1, rounded down, in the user's locale.
QString age(Date date, Date now);

} // namespace tidbin::Format
