#pragma once

// The desktop adapters that the Settings and Welcome views use, made known to QML.

#include "app/system/LaunchAtLogin.h"
#include "app/system/UpdateFramework.h"
#include "app/system/Updater.h"

#include <QtQml/qqml.h>

namespace tidbin::qml {

struct UpdaterType {
    Q_GADGET
    QML_FOREIGN(tidbin::Updater)
    QML_NAMED_ELEMENT(Updater)
    QML_UNCREATABLE("The application owns the updater.")
};

struct UpdateControllerType {
    Q_GADGET
    QML_FOREIGN(tidbin::UpdateController)
    QML_NAMED_ELEMENT(UpdateController)
    QML_UNCREATABLE("The updater owns the update framework.")
};

struct LaunchAtLoginType {
    Q_GADGET
    QML_FOREIGN(tidbin::LaunchAtLogin)
    QML_NAMED_ELEMENT(LaunchAtLogin)
    QML_UNCREATABLE("The application hands the login item to the views.")
};

} // namespace tidbin::qml
