#pragma once

#include <QObject>
#include <QString>

namespace tidbin {

// What a row of the panel asks of the desktop: show its node_modules folder in the file
// manager, put its project folder on the clipboard. A folder no file manager could show is
// reported by `failed`, for the panel to say so. The calls are virtual so that tests can
// record them instead. Main thread only.
class DesktopActions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks the file manager to show `path` selected (org.freedesktop.FileManager1.ShowItems
    // on the session bus). When there is no bus or no file manager answers, opens the folder
    // that contains `path` with the desktop's default handler instead. Returns at once.
    Q_INVOKABLE virtual void showInFileManager(const QString& path);
    // Replaces the clipboard's contents with `text` as plain text.
    Q_INVOKABLE virtual void copyToClipboard(const QString& text);

signals:
    // Neither the file manager nor the desktop's handler could show a folder: why, in one
    // sentence.
    void failed(const QString& message);

private:
    void openContainingFolder(const QString& path);
};

} // namespace tidbin
