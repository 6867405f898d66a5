#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace tidbin {

// Follows the drawing of the tray icon, where the icon is a window of the application's own
// that it draws itself (XEmbed trays): settled() once the icon has been drawn and the tray
// has left it alone for quietMs (a tray that takes an icon in often resizes or moves its panel
// right after, which asks for the icon again), and painted() after every drawing. Where the
// tray draws the icon itself (StatusNotifierItem) or there is no tray, settled() follows on
// the next turn of the event loop and painted() never comes. settled() comes within
// longestWaitMs whatever the tray does.
//
// Make it after QSystemTrayIcon::show(). Main thread only.
class TrayIconWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int quietMs = 100;
    static constexpr int longestWaitMs = 1000;

    explicit TrayIconWatch(QObject* parent = nullptr);
    ~TrayIconWatch() override;

signals:
    void settled();
    void painted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settle();

    QPointer<QWidget> icon_;
    QTimer quiet_;
    QTimer longest_;
    bool settled_ = false;
};

} // namespace tidbin
