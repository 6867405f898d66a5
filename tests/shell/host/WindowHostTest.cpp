// The window host over the real Tidbin module, offscreen: the update window shown, hidden,
// shown again, closed by the user (which ends the session) or by the framework (which does
// not); its size following the view's content and bounded by the screen; the shortcuts; a
// view built ahead, and the engine asked for only then.
// Run once at scale 1 and once with QT_SCALE_FACTOR=2, where the screen is too short for
// the tallest state.

#include "app/shell/WindowHost.h"

#include "app/qml/Module.h"
#include "app/qml/ViewActions.h"
#include "app/shell/UpdateWindow.h"
#include "app/system/LaunchAtLogin.h"
#include "app/system/update/UpdateSession.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

using namespace tidbin;
using update::UpdateSession;

// Welcome in an ordinary window, over `login`; kept once built when `keep`.
WindowHost::View welcomeView(LaunchAtLogin& login, bool keep = false) {
    return {QStringLiteral("WelcomeView"), QStringLiteral("Welcome"), WindowHost::Kind::Window,
            [&login] {
                return QVariantMap{{QStringLiteral("loginItem"), QVariant::fromValue(&login)}};
            },
            keep};
}

class WindowHostTest : public QObject {
    Q_OBJECT

private:
    // The notes long enough to make the window taller than a short screen.
    static QString longNotes() {
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("A change worth reading about, number %1.").arg(i);
        return lines.join(u'\n');
    }

    static QRect available(QQuickWindow* window) { return window->screen()->availableGeometry(); }

private slots:
    void initTestCase() { qml::setUp(); }

    void showsHidesAndReportsClosing() {
        QQmlEngine engine;
        qml::addImportPath(engine);
        UpdateSession session(QStringLiteral("0.1.0"));
        session.setRelease("2.1", "42", QDate(2026, 12, 1), "Notes", {});
        session.setState(UpdateSession::State::Available);
        UpdateWindow window(engine);
        QSignalSpy closeRequests(&session, &UpdateSession::closeRequested);

        window.show(session);
        QQuickWindow* shown = window.host().window();
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->title(), "Software Update");
        QCOMPARE(window.host().content()->property("session").value<QObject*>(), &session);

        // The framework's hide ends nothing; the next show builds the view afresh.
        window.hide();
        QVERIFY(!window.host().isShown());
        QCOMPARE(closeRequests.size(), 0);
        window.show(session);
        QVERIFY(window.host().isShown());

        // The user's close (here Escape) reaches the session.
        QTest::keyClick(window.host().window(), Qt::Key_Escape);
        QVERIFY(!window.host().isShown());
        QCOMPARE(closeRequests.size(), 1);

        // So does a button that closes the window.
        window.show(session);
        emit window.host().actions().close();
        QCOMPARE(closeRequests.size(), 2);
    }

    // The window follows its view: a state with notes makes it taller, a short screen bounds
    // it (the view scrolls then), and it never leaves the screen's available area.
    void sizeFollowsTheContentWithinTheScreen() {
        QQmlEngine engine;
        qml::addImportPath(engine);
        UpdateSession session(QStringLiteral("0.1.0"));
        session.setRelease("2.1", "42", QDate(2026, 12, 1), longNotes(), {});
        session.setState(UpdateSession::State::Checking);
        UpdateWindow window(engine);
        window.show(session);
        QQuickWindow* shown = window.host().window();
        QQuickItem* view = window.host().content();
        const int checking = shown->height();
        QVERIFY(checking > 0);
        // 480 wide where the screen has room (a window manager's borders aside).
        QVERIFY(shown->width() <= available(shown).width());
        QVERIFY(shown->width() == 480 || shown->width() >= available(shown).width() - 8);

        session.setState(UpdateSession::State::Available);
        window.show(session);
        QTRY_VERIFY(shown->height() > checking);
        const QRect area = available(shown);
        QVERIFY2(shown->height() <= area.height(), qPrintable(QString::number(shown->height())));
        QVERIFY(shown->height() == int(std::ceil(view->implicitHeight())) ||
                shown->height() >= area.height() - 40);
        // Its height, not its width, can be made smaller by hand; never taller than it is.
        QCOMPARE(shown->minimumWidth(), shown->width());
        QCOMPARE(shown->minimumHeight(), std::min(shown->height(), WindowHost::shortestWindow));
        QCOMPARE(shown->maximumSize(), shown->size());
        QVERIFY(area.contains(QRect(shown->position(), shown->size())));

        session.setState(UpdateSession::State::Checking);
        QTRY_COMPARE(shown->height(), checking);
    }

    // Nothing is built before it is needed; prepare() builds without showing, and show() then
    // shows that same view.
    void preparedViewIsShownWithoutBuildingAgain() {
        QQmlEngine engine;
        qml::addImportPath(engine);
        QTemporaryDir home;
        LaunchAtLogin login(home.filePath(QStringLiteral("autostart/tidbin.desktop")),
                            QStringLiteral("/usr/bin/tidbin"));
        // The view's properties are asked for at every build.
        int asked = 0;
        WindowHost::View view = welcomeView(login);
        view.properties = [&asked, properties = view.properties] {
            ++asked;
            return properties();
        };
        WindowHost host(engine, view);
        QCOMPARE(asked, 0);
        host.prepare();
        QCOMPARE(asked, 1);
        QVERIFY(host.window() && host.content());
        QVERIFY(!host.isShown());
        QQuickItem* prepared = host.content();
        host.show();
        QVERIFY(host.isShown());
        QCOMPARE(host.content(), prepared);
        host.prepare();
        QCOMPARE(asked, 1);
    }

    // The view is told whether it is on screen from just before its window shows until it
    // has closed; a kept view stays the same across closing and opening again.
    void aKeptViewIsToldWhenShown() {
        QQmlEngine engine;
        qml::addImportPath(engine);
        QTemporaryDir home;
        LaunchAtLogin login(home.filePath(QStringLiteral("autostart/tidbin.desktop")),
                            QStringLiteral("/usr/bin/tidbin"));
        WindowHost host(engine, welcomeView(login, true));
        QSignalSpy shownChanges(&host.actions(), &ViewActions::shownChanged);
        host.prepare();
        QVERIFY(!host.actions().shown());
        host.show();
        QVERIFY(host.actions().shown());
        QCOMPARE(shownChanges.size(), 1);

        QPointer<QQuickItem> first = host.content();
        host.close();
        QTRY_VERIFY(!host.actions().shown());
        QCOMPARE(host.content(), first.data());
        host.show();
        QVERIFY(host.isShown());
        QVERIFY(host.actions().shown());
        QCOMPARE(host.content(), first.data());
    }

    void shortcutsReachTheActions() {
        QQmlEngine engine;
        qml::addImportPath(engine);
        UpdateSession session(QStringLiteral("0.1.0"));
        session.setState(UpdateSession::State::UpToDate);
        UpdateWindow window(engine);
        window.show(session);
        QSignalSpy quit(&window.host().actions(), &ViewActions::quit);
        QSignalSpy settings(&window.host().actions(), &ViewActions::openSettings);
        QTest::keyClick(window.host().window(), Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(window.host().window(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(quit.size(), 1);
        QCOMPARE(settings.size(), 1);
        QTest::keyClick(window.host().window(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!window.host().isShown());
    }
};

QTEST_MAIN(WindowHostTest)
#include "WindowHostTest.moc"
