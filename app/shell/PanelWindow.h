#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QQmlEngine;
class QQuickView;

namespace tidbin {

class CleanupStore;
class DesktopActions;

// The panel in a window of its own: the PanelView of the Tidbin module on the store, sized
// by its content (380 wide). Showing it tells the store that the panel opened. The view's
// three actions come out as signals. Main thread only.
class PanelWindow : public QObject {
    Q_OBJECT

public:
    PanelWindow(QQmlEngine& engine, CleanupStore& store, DesktopActions& desktop,
                QObject* parent = nullptr);
    ~PanelWindow() override;

    // Shows the window (raising it when it is open already) and calls store.panelOpened().
    void show();
    QQuickView* view() const { return view_.get(); }

signals:
    void chooseFolderRequested();
    void settingsRequested();
    void quitRequested();

private:
    CleanupStore& store_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace tidbin
