#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickView;

namespace tidbin {

// Owns one window of the Tidbin module's views (Settings, Welcome) while it is open. show()
// builds the window the first time, with fresh content from the factory, centres it and
// brings it forward; a show() while it is open only brings it forward. After the window
// closes (its close button, Ctrl+W, or close()) it is dropped on a later turn of the event
// loop, so the next show() builds a new window with new content.
//
// The window is not resizable: `size` fixes both sides, or, when absent, the content's size
// does (the width it declares and the height that follows it).
//
// Main thread only.
class ViewWindow : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<QVariantMap()>;

    ViewWindow(QQmlEngine& engine, QString type, QString title, Factory makeProperties,
               std::optional<QSize> size = std::nullopt, QObject* parent = nullptr);
    ~ViewWindow() override;

    void show();
    void close();
    // The window while it exists.
    QQuickView* view() const { return view_.get(); }

signals:
    // A new window was built; `root` is its view, for connecting the view's signals.
    void built(QQuickItem* root);
    // Ctrl+Q or Ctrl+, pressed in the window.
    void quitRequested();
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void fixSize();

    QQmlEngine& engine_;
    QString type_;
    QString title_;
    Factory makeProperties_;
    std::optional<QSize> size_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace tidbin
