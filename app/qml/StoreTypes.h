#pragma once

// The store's and the desktop's C++ types, made known to QML. The libraries behind them stay
// free of QML; these declarations only name them for the module.

#include "app/store/CleanupResult.h"
#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "app/store/ProjectListModel.h"
#include "app/system/DesktopActions.h"

#include <QtQml/qqml.h>

namespace tidbin::qml {

struct CleanupStoreType {
    Q_GADGET
    QML_FOREIGN(tidbin::CleanupStore)
    QML_NAMED_ELEMENT(CleanupStore)
    QML_UNCREATABLE("The application owns the store.")
};

struct ProjectListModelType {
    Q_GADGET
    QML_FOREIGN(tidbin::ProjectListModel)
    QML_NAMED_ELEMENT(ProjectListModel)
    QML_UNCREATABLE("The store owns its rows.")
};

struct PreferencesType {
    Q_GADGET
    QML_FOREIGN(tidbin::Preferences)
    QML_NAMED_ELEMENT(Preferences)
    QML_UNCREATABLE("The application owns the preferences.")
};

struct CleanupResultType {
    Q_GADGET
    QML_FOREIGN(tidbin::CleanupResult)
    QML_ANONYMOUS
};

struct DesktopActionsType {
    Q_GADGET
    QML_FOREIGN(tidbin::DesktopActions)
    QML_NAMED_ELEMENT(DesktopActions)
    QML_UNCREATABLE("The application hands the desktop actions to the views.")
};

} // namespace tidbin::qml
