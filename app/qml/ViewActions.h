#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tidbin {

// What a view asks of the application, as typed signals. The window host hands one to each
// view it shows (the view's `required property ViewActions actions`) and the application
// connects to it; a view calls a request like a function: `actions.openSettings()`.
// Tests make their own (`ViewActions {}`) and watch it with a SignalSpy.
//
// Main thread only.
class ViewActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether the view's window is on screen or about to be: the host sets it just before the
    // window shows and clears it once the window has closed. A view may leave out what only a
    // shown window needs (a list's rows) while it is false. True where no host sets it.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    using QObject::QObject;

    bool shown() const { return shown_; }
    void setShown(bool shown) {
        if (shown == shown_) return;
        shown_ = shown;
        emit shownChanged();
    }

signals:
    void shownChanged();

    // The folder dialog, then the panel once folders were chosen.
    void chooseFolder();
    // The folder dialog from Settings: the panel stays closed.
    void addFolder();
    void openSettings();
    void checkForUpdates();
    // Closes the window the view is in.
    void close();
    void quit();

private:
    bool shown_ = true;
};

} // namespace tidbin
