// The window host the application uses: it finds UpdateWindow in the Tidbin module, shows it
// for the framework's session, hides it, and a close by the user reaches the session.

#include "app/system/update/QmlUpdateWindow.h"

#include "app/qml/Module.h"
#include "app/system/update/UpdateSession.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

using namespace tidbin::update;

class QmlUpdateWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tidbin::qml::setUp(); }

    void showsHidesAndReportsClosing() {
        UpdateSession session(QStringLiteral("0.1.0"));
        session.setRelease("2.1", "42", QDate(2026, 12, 1), "Notes", {});
        session.setState(UpdateSession::State::Available);
        QmlUpdateWindow host;
        host.show(session);

        QQuickWindow* window = nullptr;
        for (QWindow* candidate : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(candidate)) window = quick;
        QVERIFY2(window, "no update window was made");
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), "Software Update");
        QCOMPARE(window->property("session").value<QObject*>(), &session);

        host.hide();
        QVERIFY(!window->isVisible());
        host.show(session); // the same window again
        QVERIFY(window->isVisible());
        QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);

        QSignalSpy closed(&session, &UpdateSession::closeRequested);
        window->close();
        QCOMPARE(closed.size(), 1);
    }
};

QTEST_MAIN(QmlUpdateWindowTest)
#include "QmlUpdateWindowTest.moc"
