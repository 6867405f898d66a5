#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

// The Tidbin QML module as programs load it. A program links the module's plugin target
// (tidbin_qmlplugin) and imports it once with Q_IMPORT_QML_PLUGIN(TidbinPlugin).
namespace tidbin::qml {

// The process-wide choices the views rely on (the Fusion style of Qt Quick Controls, which
// follows the desktop's palette; the software renderer unless QT_QUICK_BACKEND or
// QSG_RHI_BACKEND names another). Call once, before the first engine and window.
void setUp();

// Lets `engine` find the module by its URI: qt_add_qml_module puts it under qrc:/qt/qml, where
// Qt 6.4's engines do not look (6.5's do).
void addImportPath(QQmlEngine& engine);

// Installs the translation of the views for the user's locale when there is one (qm files
// under :/i18n, made by the build from app/qml/i18n). Call once the application exists.
void loadTranslations();

// The file of one of the module's types, e.g. viewUrl("PanelView"). Qt 6.4 has no
// QQmlApplicationEngine::loadFromModule (6.5); loading the type's file from the module's
// resources is the same.
QUrl viewUrl(const QString& type);

} // namespace tidbin::qml
