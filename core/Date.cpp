/*
 * Joins the clock's seconds and nanoseconds into one double, rebased to 2001.
 */
#include "core/Date.h"

#include <ctime>

namespace tidbin {

Date Date::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date::fromUnix(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9);
}

} // namespace tidbin
