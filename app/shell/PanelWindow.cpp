/*
 * Loads the panel's QML into a view at construction, passes its signals on as this class's own,
 * and reports each show() to the store.
 */
#include "app/shell/PanelWindow.h"

#include "app/qml/Module.h"
#include "app/store/CleanupStore.h"
#include "app/system/DesktopActions.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace tidbin {

PanelWindow::PanelWindow(QQmlEngine& engine, CleanupStore& store, DesktopActions& desktop,
                         QObject* parent)
    : QObject(parent)
    , store_(store)
    , view_(std::make_unique<QQuickView>(&engine, nullptr)) {
    qml::addImportPath(engine);
    view_->setTitle(QStringLiteral("Tidbin"));
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->setColor(QGuiApplication::palette().window().color());
    // Initial properties are applied as the root object is created, so they must be set before
    // setSource().
    view_->setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)},
                                 {QStringLiteral("desktop"), QVariant::fromValue(&desktop)}});
    view_->setSource(qml::viewUrl(QStringLiteral("PanelView")));
    // The root is null when the QML failed to load.
    if (QQuickItem* panel = view_->rootObject()) {
        // These signals are declared in QML, so they are connected by name at run time; the
        // compiler will not catch a renamed one.
        connect(panel, SIGNAL(chooseFolder()), this, SIGNAL(chooseFolderRequested()));
        connect(panel, SIGNAL(openSettings()), this, SIGNAL(settingsRequested()));
        connect(panel, SIGNAL(quit()), this, SIGNAL(quitRequested()));
    }
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::show() {
    view_->show();
    view_->raise();
    view_->requestActivate();
    // Runs on every call, even when the window was already open.
    store_.panelOpened();
}

} // namespace tidbin
