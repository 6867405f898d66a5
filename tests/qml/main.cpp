// The view tests: Qt Quick Test on the real views of the Tidbin module over real stores.

#include "app/qml/Module.h"
#include "qml/PanelFixture.h"
#include "store/StoreHarness.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Refers to the plugin's symbol, so that a static build of the Tidbin module is linked in and its
// views can be imported.
Q_IMPORT_QML_PLUGIN(TidbinPlugin)

namespace {

// A dark desktop palette, as a dark theme would hand it over.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xec, 0xec, 0xee);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xf7));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    // These have to follow the calls above: setColor() without a group writes all the groups and
    // would overwrite the disabled greys.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x84));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x84));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x84));
    return palette;
}

// A light desktop palette, fixed so that screenshots do not depend on the machine.
QPalette lightPalette() {
    // The two colours are button and window, from which QPalette derives the other roles; the
    // calls below replace some of the derived ones.
    QPalette palette(QColor(0xef, 0xef, 0xf0), QColor(0xf6, 0xf6, 0xf7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x7c, 0xf0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Qt Quick Test finds these slots by name through the meta-object, so a renamed slot is no longer
// called and nothing reports it.
class Setup : public QObject {
    Q_OBJECT

public:
    // Runs before Qt Quick Test creates the application, so the user folders are switched before
    // the application or a store can look them up.
    Setup() {
        tidbin::test::isolateUserFolders();
        tidbin::qml::setUp();
    }

public slots:
    void applicationAvailable() {
        // Only the exact value "dark" gives the dark palette; unset or anything else gives the
        // light one.
        const bool dark = qEnvironmentVariable("TIDBIN_THEME") == QLatin1String("dark");
        QGuiApplication::setPalette(dark ? darkPalette() : lightPalette());
        tidbin::qml::loadTranslations();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        tidbin::qml::addImportPath(*engine);
        // Called for each test file's engine. The import path belongs to an engine, but the type
        // registration is shared by the process, so the fixture is created and registered once.
        // Its parent is the application, which destroys it along with the stores it still holds.
        static tidbin::test::PanelFixture* fixture = nullptr;
        if (!fixture) {
            fixture = new tidbin::test::PanelFixture(QCoreApplication::instance());
            qmlRegisterSingletonInstance("TidbinTest", 1, 0, "Fixture", fixture);
        }
    }
    void cleanupTestCase(QQmlEngine*) {}
};

} // namespace

// Defines main(), which constructs Setup first and then runs the QML test files under the name
// "panel".
QUICK_TEST_MAIN_WITH_SETUP(panel, Setup)

#include "main.moc"
