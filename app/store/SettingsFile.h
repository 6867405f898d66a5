#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

namespace tidbin {

// A settings file in QSettings' INI format that several processes read and change at once
// (the app and tidbin-cli share one), without losing anyone's change.
//
// Why not a long-lived QSettings: QSettings keeps what it read and reads the file again only
// when its size or its modification time (to the millisecond) differ from what it noted; and
// it notes them after reading, so a file replaced in between is taken for the one it read.
// A change made from such a copy writes the old values back. Here every read takes the file
// whole, from one open, and every change is a read-modify-write of the file itself.
//
// Every change holds the lock file QSettings itself takes around its writes (`path`.lock),
// so it excludes both the changes made here and a QSettings object writing the same file
// (the update schedule keeps its keys there). It replaces the file in one piece (a new file
// renamed over it) whose modification time is later, at the millisecond, than the time of
// the file it replaced, so that readers which go by size and time notice every change.
//
// Only a regular file (or none) is read, of at most maxBytes: anything else at the path (a
// FIFO, a device, a folder) is an error, said in `error`, and nothing is written over it.
// Paths that lead through a symbolic link are followed, for reading and writing alike.
//
// Not thread-safe; any thread, one object per thread.
class SettingsFile {
public:
    static constexpr qint64 maxBytes = 1 << 20;
    // How long a change waits for another process's change to end (each takes milliseconds;
    // a queue of them on a busy machine takes longer).
    static constexpr int lockTimeoutMs = 60000;

    explicit SettingsFile(QString path);

    const QString& path() const { return path_; }

    struct Contents {
        // The values by key ("sort", "Updates/lastCheckTime"); empty when there is no file.
        QVariantMap values;
        // Why the file could not be read ("" when it was, or when there is none).
        QString error;
    };
    // The stored values, read afresh.
    Contents read() const;

    // Reads the stored values under the lock, lets `edit` change them, and writes them all
    // back. `edit` runs only when the file could be read (or there was none). Returns ""
    // when the file was written, else why not: the file could not be read, the lock is held
    // by another process past lockTimeoutMs (`busy` is then set), or the write failed.
    QString change(const std::function<void(QVariantMap&)>& edit, bool* busy = nullptr);

private:
    QString path_;
};

} // namespace tidbin
