#pragma once

// The update framework's window model, made known to QML for UpdateWindow.qml.

#include "app/system/update/UpdateSession.h"

#include <QtQml/qqmlregistration.h>

namespace tidbin::qml {

struct UpdateSessionType {
    Q_GADGET
    QML_FOREIGN(tidbin::update::UpdateSession)
    QML_NAMED_ELEMENT(UpdateSession)
    QML_UNCREATABLE("The update framework owns the session.")
};

} // namespace tidbin::qml
