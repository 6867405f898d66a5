#pragma once

#include <QString>
#include <QUrl>

// The Tidbin QML module as programs load it. A program links the module's plugin target
// (tidbin_qmlplugin) and imports it once with Q_IMPORT_QML_PLUGIN(TidbinPlugin).
namespace tidbin::qml {

// The process-wide choices the views rely on (the Fusion style of Qt Quick Controls, which
// follows the desktop's palette). Call once, before the first engine.
void setUp();

// The file of one of the module's types, e.g. viewUrl("PanelView"). Qt 6.4 has no
// QQmlApplicationEngine::loadFromModule (6.5); loading the type's file from the module's
// resources is the same.
QUrl viewUrl(const QString& type);

} // namespace tidbin::qml
