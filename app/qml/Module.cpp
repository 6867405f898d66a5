#include "app/qml/Module.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTranslator>

namespace tidbin::qml {

void setUp() {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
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
