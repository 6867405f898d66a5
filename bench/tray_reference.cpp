// The reference programs the tray benchmark (bench/run-tray.sh) holds the application
// against, built twice from this file:
//
//   tidbin-tray-reference      a QApplication with a QSystemTrayIcon and nothing else: the
//                              least a Qt tray program pays to start and to sit idle.
//   tidbin-qml-tray-reference  the same plus one QQuickView, made hidden at start, with a
//                              ListView of 1,000 text rows: the least a tray program with a
//                              Qt Quick list pays in memory once the list has been shown.
//
// Both show the application's own tray icon, so the tray draws the same pixels for them.
// A left click on the icon shows the list under the icon and the next one hides it again
// (the bare program has no list and ignores clicks). SIGTERM ends them.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#ifdef TIDBIN_REFERENCE_QML
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace {

// Rows about as long as the panel's, drawn by plain Text items.
const char listSource[] = R"(
import QtQuick

ListView {
    width: 380
    height: 560
    clip: true
    model: 1000
    delegate: Text {
        required property int index
        width: ListView.view.width
        height: 24
        verticalAlignment: Text.AlignVCenter
        text: "project-" + index + "   ~/code/group-" + (index % 7) + "/project-" + index
              + "/node_modules   " + (index * 1.7).toFixed(1) + " MB   " + (index % 30) + " days ago"
    }
}
)";

} // namespace
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef TIDBIN_REFERENCE_QML
    QApplication::setApplicationName(QStringLiteral("QmlTrayReference"));
#else
    QApplication::setApplicationName(QStringLiteral("TrayReference"));
#endif
    QApplication::setQuitOnLastWindowClosed(false);

    QSystemTrayIcon tray;
    tray.setIcon(QIcon(QStringLiteral(":/bench/tray.svg")));

#ifdef TIDBIN_REFERENCE_QML
    QQuickView view;
    view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    QQmlComponent component(view.engine());
    component.setData(listSource, QUrl(QStringLiteral("qrc:/bench/List.qml")));
    QObject* list = component.create();
    if (!list) qFatal("%s", qPrintable(component.errorString()));
    view.setContent(component.url(), &component, list);
    QObject::connect(&tray, &QSystemTrayIcon::activated, &view,
                     [&](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger) return;
                         if (view.isVisible()) {
                             view.hide();
                             return;
                         }
                         const QRect icon = tray.geometry();
                         const QRect screen = view.screen()->availableGeometry();
                         view.setPosition(std::min(icon.center().x() - view.width() / 2,
                                                   screen.right() + 1 - view.width()),
                                          icon.bottom() + 1);
                         view.show();
                     });
#endif

    tray.show();
    return app.exec();
}
