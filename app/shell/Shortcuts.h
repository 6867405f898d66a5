#pragma once

#include <QKeyEvent>

// The application's keyboard shortcuts, the same in every window: Ctrl+W closes a window,
// Ctrl+Q quits, Ctrl+, opens Settings.
namespace tidbin::Shortcuts {

enum class Action { None, CloseWindow, Quit, Settings };

inline Action of(const QKeyEvent& key) {
    if (key.modifiers() != Qt::ControlModifier) return Action::None;
    switch (key.key()) {
    case Qt::Key_W:
        return Action::CloseWindow;
    case Qt::Key_Q:
        return Action::Quit;
    case Qt::Key_Comma:
        return Action::Settings;
    default:
        return Action::None;
    }
}

} // namespace tidbin::Shortcuts
