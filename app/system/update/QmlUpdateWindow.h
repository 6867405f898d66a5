#pragma once

#include "UpdateWindowHost.h"

#include <QPointer>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace tidbin::update {

// The update window of the Tidbin QML module (UpdateWindow.qml), made on first use in an
// engine of its own and kept while the application runs. The program must have the module
// imported (Q_IMPORT_QML_PLUGIN).
class QmlUpdateWindow : public UpdateWindowHost {
public:
    QmlUpdateWindow();
    ~QmlUpdateWindow() override;

    void show(UpdateSession& session) override;
    void hide() override;

private:
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

} // namespace tidbin::update
