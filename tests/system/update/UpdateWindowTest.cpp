// Qt Quick Test of the update window: each state of a session the test drives, with
// screenshots in the light palette, or in a dark one (as a dark desktop theme would give the
// window) when TIDBIN_TEST_DARK is set.

#include "app/qml/Module.h"
#include "app/system/update/UpdateSession.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

// A session the test sets up directly, as the framework would.
class TestSession : public tidbin::update::UpdateSession {
    Q_OBJECT
    // "dark" or "light": which palette this run uses, for the screenshots' names.
    Q_PROPERTY(QString paletteName READ paletteName CONSTANT)

public:
    TestSession()
        : UpdateSession(QStringLiteral("0.1.0")) {}

    Q_INVOKABLE void showState(int state, const QString& message = {}) {
        setState(State(state), message);
    }
    Q_INVOKABLE void offer(const QString& version, const QString& build, const QString& notes,
                           const QUrl& notesUrl) {
        setRelease(version, build, QDate(2026, 12, 1), notes, notesUrl);
    }
    Q_INVOKABLE void progress(qint64 received, qint64 total) { setProgress(received, total); }
    static QString paletteName() {
        return qEnvironmentVariableIsSet("TIDBIN_TEST_DARK") ? QStringLiteral("dark")
                                                             : QStringLiteral("light");
    }
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { tidbin::qml::setUp(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Qt 6.4 does not look in the modules' resource folder by itself (6.5 does).
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterType<TestSession>("TidbinTest", 1, 0, "TestSession");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(UpdateWindowTest, Setup)
#include "UpdateWindowTest.moc"
