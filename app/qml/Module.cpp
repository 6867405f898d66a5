#include "app/qml/Module.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTranslator>

namespace tidbin::qml {

void setUp() {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The views are drawn by Qt Quick's software renderer unless the environment asks for
    // another: a few small windows that are mostly closed need no graphics context, whose
    // driver stays in memory once loaded (over 30 MB with software OpenGL, a good part of
    // it for good) and whose render threads take the cores from a scan.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void addImportPath(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void loadTranslations() {
    static QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("tidbin"), QStringLiteral("_"),
                        QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);
}

QUrl viewUrl(const QString& type) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Tidbin/%1.qml").arg(type));
}

} // namespace tidbin::qml
