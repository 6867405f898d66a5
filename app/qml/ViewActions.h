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

public:
    using QObject::QObject;

signals:
    // The folder dialog, then the panel once folders were chosen.
    void chooseFolder();
    // The folder dialog from Settings: the panel stays closed.
    void addFolder();
    void openSettings();
    void checkForUpdates();
    // Closes the window the view is in.
    void close();
    void quit();
};

} // namespace tidbin
