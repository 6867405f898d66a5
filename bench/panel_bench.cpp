// The panel with 1,000 projects: how long from show() to the first frame, and whether a size
// arriving for one row re-creates any row.
//
// usage: tidbin-panel-bench [projects]   (offscreen unless QT_QPA_PLATFORM says otherwise)
// Prints the times; exits 1 when the first frame took 100 ms or more, or a row was re-made.

#include "app/qml/Module.h"
#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "app/system/DesktopActions.h"
#include "core/DiskUsage.h"
#include "core/ProjectFinder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>

// Fills a temporary home with small made-up projects, lets the store discover them while every
// size measurement is held at a gate, then loads the panel over the complete list and times it to
// its first swapped frame. Once the set of rows has stopped changing, one measurement is let
// through and the row objects are compared by address before and after. Waiting at the gate has no
// timeout and ignores cancellation, so each return after the scan has started opens the gate
// first.
Q_IMPORT_QML_PLUGIN(TidbinPlugin)

namespace {

// Measurements wait here until the benchmark lets one through.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // How many waiting measurements may still pass; each one that enters uses one up, until the
    // gate is opened for good.
    int permits = 0;
    bool open = false;

    void enter() {
        std::unique_lock lock(mutex);
        // The condition is tested under the lock, so a release that came before the wait still
        // counts and a spurious wake-up goes back to waiting.
        changed.wait(lock, [&] { return open || permits > 0; });
        if (!open) --permits;
    }
    void release(int count) {
        std::lock_guard lock(mutex);
        permits += count;
        changed.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The rows the list has made, by address.
std::set<QObject*> rows(QQuickItem* root) {
    std::set<QObject*> found;
    const auto list = root->findChild<QQuickItem*>(QStringLiteral("list"));
    if (!list) return found;
    const auto content = list->property("contentItem").value<QQuickItem*>();
    if (!content) return found;
    // The content item may have children that are not rows, so only items declaring both
    // properties are taken.
    for (QQuickItem* item : content->childItems())
        if (item->metaObject()->indexOfProperty("folderPath") >= 0 &&
            item->metaObject()->indexOfProperty("isDeleting") >= 0)
            found.insert(item);
    return found;
}

// The count runs from the spy's creation, so signals already recorded satisfy it without waiting.
// The 30 seconds apply to each wait for a further signal, not to the whole call.
bool waitFor(QSignalSpy& spy, int count) {
    while (spy.count() < count)
        if (!spy.wait(30000)) return false;
    return true;
}

// Shows the view and returns the milliseconds until its first frame is on screen.
double firstFrame(QQuickView& view) {
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    QElapsedTimer timer;
    timer.start();
    view.show();
    if (!waitFor(swapped, 1)) return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // The platform and the folders below are set before QGuiApplication is constructed, because it
    // picks its platform plugin there.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    QGuiApplication app(argc, argv);
    tidbin::qml::setUp();

    const QString code = dir.path() + "/code";
    for (int i = 0; i < count; ++i) {
        const QString project = QStringLiteral("%1/project-%2").arg(code).arg(i, 4, 10, QChar('0'));
        QDir().mkpath(project + "/node_modules/pkg");
        std::ofstream(QFile::encodeName(project + "/package.json").toStdString()) << "{}";
        std::ofstream(QFile::encodeName(project + "/node_modules/pkg/index.js").toStdString())
            << std::string(size_t(100 + i), 'x');
    }

    QSettings settings(dir.path() + "/settings.ini", QSettings::IniFormat);
    tidbin::Preferences prefs(settings);
    prefs.addFolders(QStringList{code});
    // Declared before the store, so it is destroyed after it: the measure function keeps a
    // reference to the gate.
    Gate gate;
    tidbin::CleanupStore::Options options;
    options.savedPath.clear();
    options.home = dir.path().toStdString();
    options.measure = [&gate](const std::string& path, const tidbin::IsCancelled& isCancelled,
                              const tidbin::DiskUsage::Helpers& helpers) {
        gate.enter();
        return tidbin::DiskUsage::measure(path, isCancelled, helpers);
    };
    tidbin::CleanupStore store(prefs, options);
    tidbin::DesktopActions desktop;

    // Discovery done, measurements held: every row is in the list, none has a size yet.
    QSignalSpy scanned(&store, &tidbin::CleanupStore::hasScannedChanged);
    store.scan();
    if (!waitFor(scanned, 1) || store.projectCount() != count) {
        std::fprintf(stderr, "the scan did not list %d projects\n", count);
        gate.openAll();
        return 2;
    }

    // Engine and view come after the store and the desktop object, so they are destroyed first and
    // no binding outlives what it reads.
    QQmlEngine engine;
    tidbin::qml::addImportPath(engine);
    QElapsedTimer timer;
    timer.start();
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    // Initial properties are applied while the root object is being created, so they have to be
    // set before the source.
    view.setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)},
                               {QStringLiteral("desktop"), QVariant::fromValue(&desktop)}});
    view.setSource(tidbin::qml::viewUrl(QStringLiteral("PanelView")));
    const double created = double(timer.nsecsElapsed()) / 1e6;
    if (!view.rootObject()) {
        std::fprintf(stderr, "the panel did not load\n");
        gate.openAll();
        return 2;
    }
    const double shown = firstFrame(view);

    // Let the list finish what it builds after the first frame (rows ahead of the scroll).
    std::set<QObject*> before = rows(view.rootObject());
    // Ends after three frames in a row with the same rows; a change starts the count again. If the
    // first frame adds rows and the next three do not, it stops at the fourth.
    for (int settled = 0; settled < 3;) {
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        if (!waitFor(frame, 1)) break;
        std::set<QObject*> now = rows(view.rootObject());
        settled = now == before ? settled + 1 : 0;
        before = std::move(now);
    }

    // One size arrives.
    int destroyed = 0;
    // Counting destroyed rows catches one replaced by a new row at the same address, which
    // comparing the sets would miss.
    for (QObject* row : before)
        QObject::connect(row, &QObject::destroyed, &app, [&destroyed] { ++destroyed; });
    QSignalSpy measured(&store, &tidbin::CleanupStore::sizeMeasured);
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    gate.release(1);
    // The frame count is read only after the size has arrived, so a frame drawn earlier does not
    // count: with two swapped by then, it waits for a third.
    const bool arrived = waitFor(measured, 1) && waitFor(swapped, swapped.count() + 1);
    const std::set<QObject*> after = rows(view.rootObject());
    int remade = 0;
    for (QObject* row : after)
        if (!before.contains(row)) ++remade;
    const bool same = arrived && destroyed == 0 && before == after;

    // And the panel shown again later, as the tray opens it.
    view.hide();
    const double reshown = firstFrame(view);
    // Opened only after the second showing is timed, so the held measurements do not run during
    // it.
    gate.openAll();

    std::printf("projects                          %d\n", count);
    std::printf("rows made                         %zu\n", before.size());
    std::printf("load and create the panel         %.1f ms\n", created);
    std::printf("show() to first frame             %.1f ms\n", shown);
    std::printf("create + show() to first frame    %.1f ms\n", created + shown);
    std::printf("show() again to first frame       %.1f ms\n", reshown);
    std::printf(
        "rows re-made by one size          %d made, %d destroyed (rows before %zu, after %zu)\n",
        remade, destroyed, before.size(), after.size());
    // A negative time means no frame came and fails too. Only show() to the first frame is judged;
    // creation and the second showing are just printed.
    const bool fast = shown >= 0 && shown < 100;
    if (!fast) std::printf("FAIL: first frame took 100 ms or more\n");
    if (!same) std::printf("FAIL: a size arriving re-made rows\n");
    return fast && same ? 0 : 1;
}
