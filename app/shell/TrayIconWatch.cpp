#include "app/shell/TrayIconWatch.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace tidbin {

TrayIconWatch::TrayIconWatch(QObject* parent)
    : QObject(parent) {
    // Qt's XEmbed tray icon is a top-level widget of its own class.
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window->inherits("QSystemTrayIconSys")) icon_ = window;
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietMs);
    connect(&quiet_, &QTimer::timeout, this, &TrayIconWatch::settle);
    longest_.setSingleShot(true);
    connect(&longest_, &QTimer::timeout, this, &TrayIconWatch::settle);
    if (!icon_) {
        QTimer::singleShot(0, this, &TrayIconWatch::settle);
        return;
    }
    icon_->installEventFilter(this);
    longest_.start(longestWaitMs);
}

TrayIconWatch::~TrayIconWatch() {
    if (icon_) icon_->removeEventFilter(this);
}

bool TrayIconWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == icon_ && event->type() == QEvent::Paint) {
        // After the paint itself, which follows this filter.
        QTimer::singleShot(0, this, &TrayIconWatch::painted);
        if (!settled_) quiet_.start();
    }
    return false;
}

void TrayIconWatch::settle() {
    if (settled_) return;
    settled_ = true;
    quiet_.stop();
    longest_.stop();
    // The icon's pixels are with the display server before anything slow starts.
    QGuiApplication::sync();
    emit settled();
}

} // namespace tidbin
