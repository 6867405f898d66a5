#pragma once

// Stores on real temporary folders for the view tests, made and driven from QML as the
// singleton `Fixture` (module TidbinTest), and a DesktopActions that records instead of
// acting.

#include "app/store/CleanupResult.h"
#include "app/system/DesktopActions.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>

namespace tidbin {
class CleanupStore;
namespace test {
struct Harness;
}
} // namespace tidbin

namespace tidbin::test {

class RecordingDesktop : public DesktopActions {
    Q_OBJECT
    Q_PROPERTY(QStringList shown MEMBER shown NOTIFY changed)
    Q_PROPERTY(QStringList copied MEMBER copied NOTIFY changed)

public:
    using DesktopActions::DesktopActions;
    void showInFileManager(const QString& path) override;
    void copyToClipboard(const QString& text) override;

    QStringList shown;
    QStringList copied;

signals:
    void changed();
};

class PanelFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidbin::DesktopActions* desktop READ desktop CONSTANT)
    // Where the screenshot run writes its PNG files; empty in ordinary runs.
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)
    // "light" or "dark": the palette the application was given.
    Q_PROPERTY(QString theme READ theme CONSTANT)

public:
    explicit PanelFixture(QObject* parent = nullptr);
    ~PanelFixture() override;

    DesktopActions* desktop() { return &desktop_; }
    QString screenshotDir() const;
    QString theme() const;

    // A store over a folder "code" holding one project per name (each with a small
    // node_modules: `bytes` each), that folder in the preferences unless `withFolder` is
    // false. Nothing is scanned yet. The fixture owns the store until reset().
    Q_INVOKABLE tidbin::CleanupStore* make(const QStringList& names, bool withFolder = true,
                                           int bytes = 10000);
    // The code folder of a store made here.
    Q_INVOKABLE QString folder(tidbin::CleanupStore* store) const;
    // Blocks the store's discovery, measurements or removals ("discovery", "measure",
    // "remove") from the next one on, until released.
    Q_INVOKABLE void gate(tidbin::CleanupStore* store, const QString& work);
    // Lets `count` of the measurements waiting at the gate through and waits until their
    // sizes are in.
    Q_INVOKABLE bool releaseMeasurements(tidbin::CleanupStore* store, int count);
    // Waits until `count` removals wait at the gate.
    Q_INVOKABLE bool waitRemovals(tidbin::CleanupStore* store, int count);
    // Opens every gate of the store for good.
    Q_INVOKABLE void openAll(tidbin::CleanupStore* store);
    // Scans and waits until the scan finished (gates open).
    Q_INVOKABLE bool scanToEnd(tidbin::CleanupStore* store);
    // Deletes the store's selection and waits until the run ended.
    Q_INVOKABLE bool deleteToEnd(tidbin::CleanupStore* store);
    // The next removals of these projects fail and leave their folders.
    Q_INVOKABLE void failRemovalOf(tidbin::CleanupStore* store, const QStringList& names);
    // A colour of the application's palette by role name ("window", "windowText", ...), in
    // the active group or, with `disabled`, the disabled one.
    Q_INVOKABLE QColor paletteColor(const QString& role, bool disabled = false) const;
    // A symbolic link at `link` to `target`, and a folder at `path` (parents included).
    Q_INVOKABLE bool symlink(const QString& target, const QString& link) const;
    Q_INVOKABLE bool mkdir(const QString& path) const;
    // Destroys every store made here.
    Q_INVOKABLE void reset();

    // A CleanupResult value, as the banner receives it.
    Q_INVOKABLE QVariant result(qint64 count, qint64 bytes, const QStringList& failed,
                                const QString& method) const;

private:
    Harness* harness(CleanupStore* store) const;

    RecordingDesktop desktop_;
    std::map<CleanupStore*, std::unique_ptr<Harness>> harnesses_;
};

} // namespace tidbin::test
