#pragma once

#include <QLoggingCategory>

// The store's logging categories: silent by default, turned on with QT_LOGGING_RULES
// ("tidbin.discovery.info=true") to say why a thing was decided.
namespace tidbin {

// Discovery: each folder a kind's rule recognised but that was not listed, and why.
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

} // namespace tidbin
