/*
 * Builds a fixed-size QML window on demand and drops it after it closes. show() calls build() only
 * when no view exists, and build() loads the content, fixes the size, centres the window and then
 * hooks up key presses and visibility. Any close, by key, by button or by close(), ends in the
 * visibility handler, which frees the view.
 */
#include "app/shell/ViewWindow.h"

#include "app/qml/Module.h"
#include "app/shell/Shortcuts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

namespace tidbin {

ViewWindow::ViewWindow(QQmlEngine& engine, QString type, QString title, Factory makeProperties,
                       std::optional<QSize> size, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , type_(std::move(type))
    , title_(std::move(title))
    , makeProperties_(std::move(makeProperties))
    , size_(size) {}

ViewWindow::~ViewWindow() = default;

void ViewWindow::show() {
    if (!view_) build();
    view_->show();
    view_->raise();
    view_->requestActivate();
}

void ViewWindow::close() {
    if (view_) view_->close();
}

void ViewWindow::build() {
    view_ = std::make_unique<QQuickView>(&engine_, nullptr);
    QQuickView* view = view_.get();
    view->setTitle(title_);
    view->setColor(QGuiApplication::palette().window().color());
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    // Must precede setSource(), which creates the root object with these values.
    view->setInitialProperties(makeProperties_());
    view->setSource(qml::viewUrl(type_));
    if (size_) view->resize(*size_);
    fixSize();
    connect(view, &QWindow::widthChanged, this, &ViewWindow::fixSize);
    connect(view, &QWindow::heightChanged, this, &ViewWindow::fixSize);

    // Centred on the screen of the pointer (the compositor decides on Wayland).
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        view->setScreen(screen);
        QRect free = screen->availableGeometry();
        // A free area of 1920x1040 at (0, 0) has its centre at (959, 519), so a 400x300 window
        // goes to (759, 369).
        view->setPosition(free.center() - QPoint(view->width() / 2, view->height() / 2));
    }

    view->installEventFilter(this);
    // Dropped once closed, after the close has finished.
    connect(view, &QWindow::visibleChanged, this, [this, view](bool visible) {
        if (visible) return;
        QTimer::singleShot(0, this, [this, view] {
            // The window may have been shown again before this turn, so it is dropped only if it
            // is still the current one and still hidden.
            if (view_.get() == view && !view->isVisible()) view_.reset();
        });
    });
    // The root is null when the QML failed to load; built() is then not emitted.
    if (QQuickItem* root = view->rootObject()) emit built(root);
}

// Equal minimum and maximum sizes stop resizing by hand; without `size_` both are renewed from the
// view's current size at each change.
void ViewWindow::fixSize() {
    QSize size = size_ ? *size_ : view_->size();
    view_->setMinimumSize(size);
    view_->setMaximumSize(size);
}

bool ViewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_.get() || event->type() != QEvent::KeyPress) return false;
    switch (Shortcuts::of(*static_cast<QKeyEvent*>(event))) {
    case Shortcuts::Action::CloseWindow:
        view_->close();
        return true;
    case Shortcuts::Action::Quit:
        emit quitRequested();
        return true;
    case Shortcuts::Action::Settings:
        emit settingsRequested();
        return true;
    case Shortcuts::Action::None:
        return false;
    }
    return false;
}

} // namespace tidbin
