#include "app/store/SettingsFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tidbin {
namespace {

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 milliseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// The file's bytes from one open, and its modification time in milliseconds (-1 when there
// is no file). Opened without blocking, so that a FIFO cannot hold the caller.
struct Raw {
    QByteArray bytes;
    qint64 modifiedMs = -1;
    QString error;
};

Raw readRaw(const QString& path) {
    Raw raw;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // No file, or a file where a folder on the way should be: nothing stored.
        if (errno != ENOENT && errno != ENOTDIR)
            raw.error = QStringLiteral("%1 cannot be read: %2").arg(path, systemMessage(errno));
        return raw;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        raw.error = QStringLiteral("%1 cannot be read: %2").arg(path, systemMessage(errno));
    } else if (!S_ISREG(st.st_mode)) {
        raw.error = QStringLiteral("%1 is not a regular file").arg(path);
    } else if (st.st_size > SettingsFile::maxBytes) {
        raw.error =
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(SettingsFile::maxBytes);
    } else {
        raw.modifiedMs = milliseconds(st.st_mtim);
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                raw.error = QStringLiteral("%1 cannot be read: %2").arg(path, systemMessage(errno));
                break;
            }
            if (got == 0) break;
            raw.bytes.append(buffer, got);
            if (raw.bytes.size() > SettingsFile::maxBytes) {
                raw.error = QStringLiteral("%1 is larger than %2 bytes")
                                .arg(path)
                                .arg(SettingsFile::maxBytes);
                break;
            }
        }
    }
    ::close(fd);
    if (!raw.error.isEmpty()) raw = Raw{{}, -1, raw.error};
    return raw;
}

// QSettings' INI reading and writing, on a file of a private temporary folder: a new name
// every time, so nothing QSettings noted of an earlier file can stand in for this one.
QString parse(const QString& path, const QByteArray& bytes, QVariantMap& values) {
    if (bytes.isEmpty()) return {};
    QTemporaryDir dir;
    QFile copy(dir.filePath(QStringLiteral("settings.ini")));
    if (!dir.isValid() || !copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() ||
        !copy.flush())
        return QStringLiteral("%1 cannot be read: no temporary copy can be made").arg(path);
    copy.close();
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError)
        return QStringLiteral("%1 cannot be read").arg(path);
    // A line QSettings cannot make sense of is skipped, as QSettings itself does.
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return {};
}

QString serialize(const QString& path, const QVariantMap& values, QByteArray& bytes) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(name, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (!dir.isValid() || settings.status() != QSettings::NoError)
            return QStringLiteral("%1 cannot be written: no temporary copy can be made").arg(path);
    }
    QFile file(name);
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    return {};
}

// A modification time later than `previousMs` at the millisecond: now, or just after it
// when the clock has not passed it (several writes within one tick of the file system's
// clock, or a file stamped in the future).
timespec laterThan(qint64 previousMs) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (milliseconds(now) > previousMs) return now;
    const qint64 next = previousMs + 1;
    return {time_t(next / 1000), long(next % 1000) * 1'000'000};
}

// QLockFile::tryLock(timeout) sleeps twice as long after each failed try, up to seconds:
// a queue of processes each holding the lock for milliseconds would wait seconds. So the
// lock is tried again every few milliseconds instead.
bool takeLock(QLockFile& lock) {
    QDeadlineTimer deadline(SettingsFile::lockTimeoutMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        QThread::msleep(2 + QRandomGenerator::global()->bounded(4));
    }
    return true;
}

} // namespace

SettingsFile::SettingsFile(QString path)
    : path_(std::move(path)) {}

SettingsFile::Contents SettingsFile::read() const {
    Raw raw = readRaw(path_);
    Contents contents{{}, raw.error};
    if (raw.error.isEmpty()) contents.error = parse(path_, raw.bytes, contents.values);
    return contents;
}

QString SettingsFile::change(const std::function<void(QVariantMap&)>& edit, bool* busy) {
    if (busy) *busy = false;
    // The lock lives beside the file, whose folder the first change makes. Where no lock can
    // be made (a read-only folder) the file cannot be written either.
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("%1 cannot be written: the folder %2 cannot be made")
            .arg(path_, folder);
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!takeLock(lock)) {
        if (lock.error() == QLockFile::LockFailedError) {
            if (busy) *busy = true;
            return QStringLiteral("%1 is being changed by another process").arg(path_);
        }
        return QStringLiteral("%1 cannot be written: its lock file cannot be made").arg(path_);
    }

    const Raw raw = readRaw(path_);
    if (!raw.error.isEmpty()) return raw.error;
    QVariantMap values;
    if (QString error = parse(path_, raw.bytes, values); !error.isEmpty()) return error;
    edit(values);
    QByteArray bytes;
    if (QString error = serialize(path_, values, bytes); !error.isEmpty()) return error;

    // QSaveFile writes a new file beside the old one (beside the link's target, for a link)
    // and renames it over the old one when committed.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("%1 cannot be written: %2").arg(path_, file.errorString());
    const timespec times[2] = {{0, UTIME_OMIT}, laterThan(raw.modifiedMs)};
    ::futimens(file.handle(), times);
    if (!file.commit())
        return QStringLiteral("%1 cannot be written: %2").arg(path_, file.errorString());
    return {};
}

} // namespace tidbin
