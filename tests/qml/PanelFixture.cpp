/*
 * Backs the QML view tests with real stores on temporary folders. make() builds the folder tree,
 * the preferences and the store, and enters the store's address with its harness in a map; the
 * calls that take a store find their harness there and do nothing, or return false or an empty
 * string, for a store they don't know. A test gates a kind of work before it starts, then waits,
 * releases and checks. reset() and the destructor empty the map, so a store kept by a test is
 * dangling from then on.
 */
#include "qml/PanelFixture.h"

#include "store/StoreHarness.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPalette>
#include <QQmlEngine>
#include <unistd.h>

namespace tidbin::test {

// Both lists share one changed() signal, so bindings on either are evaluated again after each
// recorded call.
void RecordingDesktop::showInFileManager(const QString& path) {
    shown << path;
    emit changed();
}

void RecordingDesktop::copyToClipboard(const QString& text) {
    copied << text;
    emit changed();
}

PanelFixture::PanelFixture(QObject* parent)
    : QObject(parent) {}

PanelFixture::~PanelFixture() {
    reset();
}

QString PanelFixture::screenshotDir() const {
    // A fresh build folder has no screenshots folder yet.
    const QString dir = qEnvironmentVariable("TIDBIN_SCREENSHOTS");
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

QString PanelFixture::theme() const {
    return qEnvironmentVariable("TIDBIN_THEME", QStringLiteral("light"));
}

// Compares the address without dereferencing it, so null is simply an unknown store and gives
// null.
Harness* PanelFixture::harness(CleanupStore* store) const {
    const auto found = harnesses_.find(store);
    return found == harnesses_.end() ? nullptr : found->second.get();
}

CleanupStore* PanelFixture::make(const QStringList& names, bool withFolder, int bytes) {
    auto harness = std::make_unique<Harness>();
    // Made even when `names` is empty, so that the folder exists for the preferences and folder().
    harness->dir.mkdirs("code");
    for (const QString& name : names)
        makeProject(harness->dir, "code/" + name.toStdString(), size_t(bytes));
    if (withFolder) harness->prefs.addFolders(std::vector<std::string>{harness->dir / "code"});
    CleanupStore* store = &harness->make();
    // QML would otherwise take ownership of a parentless object returned from an invokable and
    // could garbage-collect it while the harness still holds it.
    QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&harness->prefs, QQmlEngine::CppOwnership);
    // Only the smart pointer moves; the harness stays where it is, so `store` remains valid.
    harnesses_[store] = std::move(harness);
    return store;
}

// The leading :: is needed, as the plain name would find this member instead. The target may be
// missing, which gives a dangling link.
bool PanelFixture::symlink(const QString& target, const QString& link) const {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

bool PanelFixture::mkdir(const QString& path) const {
    return QDir().mkpath(path);
}

QString PanelFixture::folder(CleanupStore* store) const {
    Harness* h = harness(store);
    return h ? QString::fromStdString(h->dir / "code") : QString();
}

// Sets one flag per call, so gating several kinds takes several calls; other words are ignored.
void PanelFixture::gate(CleanupStore* store, const QString& work) {
    Harness* h = harness(store);
    if (!h) return;
    if (work == QLatin1String("discovery")) h->gateDiscovery = true;
    if (work == QLatin1String("measure")) h->gateMeasure = true;
    if (work == QLatin1String("remove")) h->gateRemove = true;
}

bool PanelFixture::releaseMeasurements(CleanupStore* store, int count) {
    Harness* h = harness(store);
    if (!h) return false;
    // The spy must exist before anything is released, since it counts only signals emitted after
    // its construction.
    QSignalSpy measured(store, &CleanupStore::sizeMeasured);
    const size_t before = h->measure.entered().size();
    if (!h->measure.waitEntered(size_t(count))) return false;
    const std::vector<std::string> waiting = h->measure.entered();
    for (int i = 0; i < count; ++i)
        h->measure.release(waiting[size_t(i)]);
    Q_UNUSED(before);
    return waitForCount(measured, count);
}

bool PanelFixture::waitRemovals(CleanupStore* store, int count) {
    Harness* h = harness(store);
    return h && h->removal.waitEntered(size_t(count));
}

void PanelFixture::openAll(CleanupStore* store) {
    if (Harness* h = harness(store)) {
        h->discovery.openAll();
        h->measure.openAll();
        h->removal.openAll();
    }
}

bool PanelFixture::scanToEnd(CleanupStore* store) {
    Harness* h = harness(store);
    return h && h->scanToEnd();
}

bool PanelFixture::deleteToEnd(CleanupStore* store) {
    if (!harness(store)) return false;
    // Connected before the deletion starts, so that a run ending early is still counted.
    QSignalSpy finished(store, &CleanupStore::deleteFinished);
    store->deleteSelected();
    return waitForCount(finished, 1);
}

void PanelFixture::failRemovalOf(CleanupStore* store, const QStringList& names) {
    Harness* h = harness(store);
    if (!h) return;
    // The names must be those given to make(): "shop" becomes code/shop/node_modules under the
    // harness's folder.
    for (const QString& name : names)
        h->failRemoval.insert(h->dir / ("code/" + name.toStdString() + "/node_modules"));
}

QColor PanelFixture::paletteColor(const QString& role, bool disabled) const {
    QString name = role;
    // The enum's keys start with a capital, so "windowText" is looked up as "WindowText". An empty
    // or unknown role ends in an invalid colour.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    bool ok = false;
    const int value = QMetaEnum::fromType<QPalette::ColorRole>().keyToValue(name.toLatin1(), &ok);
    if (!ok) return {};
    return QGuiApplication::palette().color(disabled ? QPalette::Disabled : QPalette::Active,
                                            QPalette::ColorRole(value));
}

void PanelFixture::reset() {
    harnesses_.clear();
}

QVariant PanelFixture::result(qint64 count, qint64 bytes, const QStringList& failed,
                              const QString& method) const {
    CleanupResult result;
    result.count = count;
    result.bytes = bytes;
    for (const QString& name : failed)
        result.failed.push_back(name.toStdString());
    // Anything but "trash" counts as Delete.
    result.method =
        method == QLatin1String("trash") ? Cleaner::Method::Trash : Cleaner::Method::Delete;
    return QVariant::fromValue(result);
}

} // namespace tidbin::test
