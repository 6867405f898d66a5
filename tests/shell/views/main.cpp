// Qt Quick Test runner for the Settings and Welcome views, with a fixture the tests reach as
// `fixture`: real preferences in a temporary INI file, login items in temporary folders
// (one that can be made to fail), and an updater over the framework that never finds an
// update. With TIDBIN_TEST_DARK set, the views are drawn in a dark palette.

#include "app/qml/Module.h"
#include "app/store/Preferences.h"
#include "app/system/LaunchAtLogin.h"
#include "app/system/Updater.h"
#include "app/system/update/UpdateWindowHost.h"
#include "core/Kinds.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

using namespace tidbin;

class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidbin::Preferences* prefs READ prefs CONSTANT)
    Q_PROPERTY(tidbin::LaunchAtLogin* login READ login CONSTANT)
    Q_PROPERTY(tidbin::LaunchAtLogin* failingLogin READ failingLogin CONSTANT)
    Q_PROPERTY(tidbin::Updater* updater READ updater CONSTANT)
    Q_PROPERTY(QString home READ home CONSTANT)
    Q_PROPERTY(QString screenshots READ screenshots CONSTANT)
    Q_PROPERTY(bool dark READ dark CONSTANT)

public:
    Fixture()
        : settings_(dir_.filePath("settings.ini"), QSettings::IniFormat)
        , prefs_(settings_)
        , login_(dir_.filePath("ok/autostart/dev.tidbin.Tidbin.desktop"), "/usr/bin/tidbin")
        , failingLogin_(dir_.filePath("blocked/autostart/dev.tidbin.Tidbin.desktop"),
                        "/usr/bin/tidbin")
        , updater_([](UpdateUserDriverDelegate& delegate, QObject* parent) {
            return makeUpdateController(delegate, nullptr, parent);
        }) {
        block();
    }

    Preferences* prefs() { return &prefs_; }
    LaunchAtLogin* login() { return &login_; }
    LaunchAtLogin* failingLogin() { return &failingLogin_; }
    Updater* updater() { return &updater_; }
    QString home() const { return QDir::homePath(); }
    QString screenshots() const { return QStringLiteral(TIDBIN_SCREENSHOTS); }
    bool dark() const { return qEnvironmentVariableIsSet("TIDBIN_TEST_DARK"); }

    // Every test starts from no folders, no Trash and no login items; the failing login
    // item fails again (a file stands where its folder should be).
    Q_INVOKABLE void reset() {
        for (const std::string& folder : std::vector<std::string>(prefs_.folders()))
            prefs_.removeFolder(folder);
        prefs_.setUseTrash(false);
        // node_modules alone, as on a new install.
        prefs_.setKindsEnabled({std::string(Kinds::node)}, true);
        std::vector<std::string> others;
        for (const FolderKind& kind : Kinds::all())
            if (kind.id != Kinds::node) others.emplace_back(kind.id);
        prefs_.setKindsEnabled(others, false);
        login_.set(false);
        QDir(dir_.filePath("blocked")).removeRecursively();
        block();
        updater_.controller()->setAutomaticallyChecksForUpdates(true);
    }
    // Lets the failing login item succeed from now on.
    Q_INVOKABLE void unblock() { QFile::remove(dir_.filePath("blocked")); }

private:
    void block() {
        QFile file(dir_.filePath("blocked"));
        file.open(QIODevice::WriteOnly);
    }

    QTemporaryDir dir_;
    QSettings settings_;
    Preferences prefs_;
    LaunchAtLogin login_;
    LaunchAtLogin failingLogin_;
    Updater updater_;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        qml::setUp();
        if (qEnvironmentVariableIsSet("TIDBIN_TEST_DARK")) {
            QPalette dark;
            dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
            dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            dark.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
            dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x36));
            dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
            dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
            dark.setColor(QPalette::Highlight, QColor(0x5e, 0x81, 0xf4));
            dark.setColor(QPalette::HighlightedText, Qt::white);
            dark.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x5a));
            dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
            dark.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4c));
            QGuiApplication::setPalette(dark);
        }
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Where the Tidbin module's resources are (a default import path only from Qt 6.5).
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        fixture_ = std::make_unique<Fixture>();
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), fixture_.get());
    }
    void cleanupTestCase() { fixture_.reset(); }

private:
    std::unique_ptr<Fixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(ShellViewsTest, Setup)
#include "main.moc"
