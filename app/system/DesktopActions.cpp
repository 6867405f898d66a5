/*
 * Shows a path in the file manager over D-Bus and falls back to opening its parent folder when the
 * session bus is missing or the call fails; only a failed fallback emits `failed`.
 */
#include "app/system/DesktopActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace tidbin {

void DesktopActions::openContainingFolder(const QString& path) {
    // The parent comes from the text of the path alone: `/a/node_modules` opens `/a`.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).path())))
        emit failed(tr("No file manager could show %1.").arg(path));
}

void DesktopActions::showInFileManager(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The reply arrives after this function has returned, so the lambda holds its own copy of
    // `path`.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path](QDBusPendingCallWatcher* finished) {
                if (finished->isError()) openContainingFolder(path);
                // Deferred because the watcher is still emitting `finished` here.
                finished->deleteLater();
            });
}

void DesktopActions::copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace tidbin
