#pragma once

#include <functional>

class QSystemTrayIcon;

// The tray program starts in two steps. The launcher (main.cpp), with nothing but Qt Widgets
// loaded, makes sure it is the only copy and puts the icon in the tray; once the icon is
// drawn it loads the application itself, which brings Qt Quick, the store and everything
// else, from a module of its own (tidbin-app.so), and runs it through this one entry point.
// Loading all of that first would keep the tray slot empty for as long again.
//
// Only Qt's own types and the standard library's cross between the two: each side has its
// own copy of the project's code, so a class of ours made on one side is not known as that
// class on the other.
namespace tidbin {

struct Launch {
    // The launcher's icon, shown and drawn. The application sets its menu, tooltip and image
    // and follows its clicks; the launcher owns it.
    QSystemTrayIcon& tray;
    // What asked for the panel before the application ran: a left click on the icon (the
    // application takes it as the click it missed, anchored where the pointer is), or a later
    // start of the program.
    bool clicked = false;
    bool openAsked = false;
    // Set by the application while it runs: what a later start of the program calls.
    std::function<void()> reopen;
};

// The module's entry point: runs the application on the launcher's objects until it quits,
// event loop included, and returns the exit status. The module exports it as
// "tidbin_run_application".
using RunApplication = int (*)(Launch& launch);

} // namespace tidbin
