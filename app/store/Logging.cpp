#include "app/store/Logging.h"

namespace tidbin {

// Warnings and above by default: the reasons are information, asked for when wanted.
Q_LOGGING_CATEGORY(lcDiscovery, "tidbin.discovery", QtWarningMsg)

} // namespace tidbin
