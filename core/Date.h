#pragma once

#include <compare>

namespace tidbin {

// A moment in time, kept as Foundation keeps it: seconds (with fraction) since the
// reference instant 2001-01-01 00:00:00 UTC. The saved state writes exactly this number,
// so a date read back from it is the identical double.
struct Date {
    // Seconds from the 1970 epoch to the reference instant.
    static constexpr double referenceOffset = 978307200.0;

    double sinceReference = 0;

    static constexpr Date fromUnix(double secondsSince1970) {
        return Date{secondsSince1970 - referenceOffset};
    }
    constexpr double toUnix() const { return sinceReference + referenceOffset; }

    // The current time of the system clock.
    static Date now();

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date, Date) = default;
};

// Seconds from b to a: positive when a is later.
constexpr double operator-(Date a, Date b) {
    return a.sinceReference - b.sinceReference;
}
constexpr Date operator+(Date a, double seconds) {
    return Date{a.sinceReference + seconds};
}

} // namespace tidbin
