#pragma once

#include <functional>

namespace tidbin {

// A cheap test that long work polls to stop early (a flag read). Called on the working
// thread.
using IsCancelled = std::function<bool()>;

} // namespace tidbin
