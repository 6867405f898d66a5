#include "app/qml/Module.h"

#include <QQuickStyle>

namespace tidbin::qml {

void setUp() {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

QUrl viewUrl(const QString& type) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Tidbin/%1.qml").arg(type));
}

} // namespace tidbin::qml
