/*
 * Shows the update session in a QML window that is built on the first show() and reused by later
 * ones. Hiding leaves the window and its engine alive, so the window keeps the session it was
 * created with.
 */
#include "QmlUpdateWindow.h"

#include "UpdateSession.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace tidbin::update {

QmlUpdateWindow::QmlUpdateWindow() = default;

QmlUpdateWindow::~QmlUpdateWindow() {
    // Runs before the member engine_ is destroyed, because a QML object must not outlive its
    // engine.
    delete window_;
}

void QmlUpdateWindow::show(UpdateSession& session) {
    if (!window_) {
        if (!engine_) {
            engine_ = std::make_unique<QQmlEngine>();
            // Where qt_add_qml_module puts the Tidbin module; Qt 6.4 does not look there.
            engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        }
        QQmlComponent component(engine_.get(),
                                QUrl(QStringLiteral("qrc:/qt/qml/Tidbin/UpdateWindow.qml")));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue(&session)}});
        window_ = qobject_cast<QQuickWindow*>(object);
        if (!window_) {
            qWarning("The update window could not be made: %s",
                     qPrintable(component.errorString()));
            // `object` is null when creation failed, and otherwise a root that is not a window.
            // window_ stays null, so the next show() tries again.
            delete object;
            return;
        }
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void QmlUpdateWindow::hide() {
    if (window_) window_->hide();
}

} // namespace tidbin::update
