#include "app/system/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace tidbin {
namespace {

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The failure texts: what could not be done to which path, and the system's reason.
enum class Step { CreateFolder, Write, Remove };

QString failure(Step step, const QString& path, const QString& reason) {
    const char* text = step == Step::CreateFolder
                           ? QT_TRANSLATE_NOOP("LaunchAtLogin", "Couldn’t create the folder %1: %2")
                       : step == Step::Write
                           ? QT_TRANSLATE_NOOP("LaunchAtLogin", "Couldn’t write %1: %2")
                           : QT_TRANSLATE_NOOP("LaunchAtLogin", "Couldn’t remove %1: %2");
    return QCoreApplication::translate("LaunchAtLogin", text).arg(path, reason);
}

// Creates `dir` and its parents; the system's message on failure.
QString makeFolder(const QString& dir) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), error);
    if (error) return failure(Step::CreateFolder, dir, QString::fromLocal8Bit(error.message()));
    return {};
}

// Quotes an Exec argument the way freedesktop.org's desktop entry format wants: inside double
// quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash, and `%` doubled. The
// string escaping of the file format then doubles every backslash again.
QString execArgument(const QString& argument) {
    QString quoted;
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // The value's own escapes, for the backslashes above and any control characters.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\n', QStringLiteral("\\n"));
    quoted.replace(u'\t', QStringLiteral("\\t"));
    quoted.replace(u'\r', QStringLiteral("\\r"));
    return quoted;
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QObject* parent)
    : LaunchAtLogin(defaultEntryPath(), QCoreApplication::applicationFilePath(), parent) {}

LaunchAtLogin::LaunchAtLogin(QString entryPath, QString program, QObject* parent)
    : QObject(parent)
    , entryPath_(std::move(entryPath))
    , program_(std::move(program)) {}

QString LaunchAtLogin::defaultEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/dev.tidbin.Tidbin.desktop");
}

bool LaunchAtLogin::isRegistered() const {
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Only the main group counts; later groups (desktop actions) may have keys of that name.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || !line.startsWith("Hidden")) continue;
        qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "Hidden") continue;
        if (line.mid(equals + 1).trimmed() == "true") return false;
    }
    return true;
}

QString LaunchAtLogin::set(bool registered) {
    const QString error = write(registered);
    const bool errorChanged = error != lastError_;
    lastError_ = error;
    emit registeredChanged();
    if (errorChanged) emit lastErrorChanged();
    return error;
}

QString LaunchAtLogin::write(bool registered) {
    if (!registered) {
        QByteArray path = QFile::encodeName(entryPath_);
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            return failure(Step::Remove, entryPath_, systemMessage(errno));
        return {};
    }
    if (QString error = makeFolder(QFileInfo(entryPath_).absolutePath()); !error.isEmpty())
        return error;
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly))
        return failure(Step::Write, entryPath_, file.errorString());
    file.write(entryText(program_));
    if (!file.commit()) return failure(Step::Write, entryPath_, file.errorString());
    return {};
}

QByteArray LaunchAtLogin::entryText(const QString& program) {
    // GLib launches an entry only when it finds its program, and looks for the Exec value's
    // first word as written, before `%%` is read as `%`: a program whose path holds a `%`
    // would never be found. Such a path is run through env, which GLib finds.
    QString exec = execArgument(program);
    if (program.contains(u'%')) exec.prepend(QStringLiteral("env "));
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tidbin\n"
                                  "Comment=Clean up node_modules\n"
                                  "Icon=dev.tidbin.Tidbin\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(exec);
    return text.toUtf8();
}

} // namespace tidbin
