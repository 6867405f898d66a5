/*
 * Hands a checked Debian package to a privileged helper through pkexec and turns the way that
 * process ends into one InstallOutcome. install() only starts the process; the outcome comes
 * through finished(), whether the process ran, could not start, or was not tried for want of a
 * usable checksum. restartApplication() is a separate step for after an installation: it leaves a
 * small shell waiting for this process to go, then quits. packageOwns() stands apart from both and
 * works from dpkg's file lists alone.
 */
#include "DebInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace tidbin::update {

namespace {
// pkexec's exit statuses when no one authorised the command.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorised = 127;
// The helper's own (see InstallHelper.cpp); apt-get's are passed on.
constexpr int helperPackageChanged = 65;
constexpr int helperPackageUnreadable = 66;

// Guards the argument that the helper compares with the package. Hex letters must be lower case: a
// digest written with A to F is refused.
bool isDigest(const QString& text) {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    return digest.match(text).hasMatch();
}
} // namespace

// A QCoreApplication must exist first, since the default helper path and executable_ are both
// asked of it.
DebInstaller::DebInstaller(QString pkexec, QString helper, QObject* parent)
    : Installer(parent)
    , program_(std::move(pkexec))
    , helper_(std::move(helper))
    , executable_(QCoreApplication::applicationFilePath()) {}

QString DebInstaller::defaultHelper() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' +
                           QStringLiteral(TIDBIN_UPDATE_HELPER_FROM_BINDIR));
}

DebInstaller::~DebInstaller() {
    // An installation under way belongs to the package manager now; let it finish.
    if (process_) process_->disconnect(this);
}

// Compares canonical paths on both sides, so symbolic links do not hide a match: with /bin linked
// to /usr/bin, a listed /bin/tidbin matches a running /usr/bin/tidbin. An executable that does not
// exist has no canonical path and belongs to nothing.
bool DebInstaller::packageOwns(const QString& dpkgInfoDir, const QString& package,
                               const QString& architecture, const QString& executable) {
    const QString target = QFileInfo(executable).canonicalFilePath();
    if (target.isEmpty()) return false;
    // dpkg puts the architecture into the list's name for some packages, so both tidbin.list and
    // tidbin:amd64.list are tried. A name that cannot be opened is passed over.
    for (const QString& name : {package + QLatin1String(".list"),
                                package + u':' + architecture + QLatin1String(".list")}) {
        QFile list(QDir(dpkgInfoDir).filePath(name));
        if (!list.open(QIODevice::ReadOnly)) continue;
        while (!list.atEnd()) {
            // readLine() keeps the line break, which is cut here: a path with it still attached
            // would not name the installed file.
            const QString path = QFile::decodeName(list.readLine().chopped(1));
            if (!path.isEmpty() && QFileInfo(path).canonicalFilePath() == target) return true;
        }
    }
    return false;
}

void DebInstaller::install(const InstallRequest& request) {
    if (!isDigest(request.sha256)) {
        // Posted rather than emitted, so the caller has returned from install() before it hears of
        // the failure.
        QTimer::singleShot(0, this, [this] {
            emit finished({InstallOutcome::Kind::Failed,
                           tr("The update could not be installed: its checksum is missing.")});
        });
        return;
    }
    const QString path = QFileInfo(request.packagePath).absoluteFilePath();
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(program_);
    process->setArguments({helper_, request.sha256, path});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Both handlers below end here. Disconnecting first keeps a later signal from reporting a
    // second outcome, and deleteLater() is needed because the call comes from inside one of the
    // process's own signals.
    const auto report = [this, process](InstallOutcome outcome) {
        process->disconnect(this);
        process->deleteLater();
        emit finished(outcome);
    };
    connect(process, &QProcess::errorOccurred, this, [process, report](QProcess::ProcessError e) {
        // Other errors are left to the finished handler: a crash raises both signals, while a
        // process that never started raises this one alone.
        if (e != QProcess::FailedToStart) return;
        report({InstallOutcome::Kind::Failed,
                tr("The update could not be installed: %1 is not available.")
                    .arg(process->program())});
    });
    connect(process, &QProcess::finished, this,
            [process, report](int code, QProcess::ExitStatus status) {
                if (status == QProcess::NormalExit && code == 0)
                    return report({InstallOutcome::Kind::Installed, {}});
                if (status == QProcess::NormalExit && code == pkexecDismissed)
                    return report({InstallOutcome::Kind::Cancelled,
                                   tr("The update was not installed because the password was "
                                      "not given.")});
                if (status == QProcess::NormalExit && code == pkexecNotAuthorised)
                    return report({InstallOutcome::Kind::Failed,
                                   tr("The update was not installed: installing software was "
                                      "not authorised.")});
                if (status == QProcess::NormalExit && code == helperPackageChanged)
                    return report({InstallOutcome::Kind::Failed,
                                   tr("The update was not installed: the downloaded package "
                                      "was changed after it was checked.")});
                if (status == QProcess::NormalExit && code == helperPackageUnreadable)
                    return report({InstallOutcome::Kind::Failed,
                                   tr("The update was not installed: the downloaded package "
                                      "could not be read.")});
                // Whatever is left lands here, crashes included, since the tests above require a
                // normal exit. Trimming first stops a final line break from counting as a line;
                // four lines a, b, c, d then give b, c, d.
                QString detail = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                detail = detail.section(u'\n', -3); // the package manager's last words
                return report({InstallOutcome::Kind::Failed,
                               tr("The package manager could not install the update (exit code "
                                  "%1). %2")
                                   .arg(code)
                                   .arg(detail)
                                   .trimmed()});
            });
    process->start();
}

// sh -c takes the words after the script as $0 and $1, here the executable and the process id.
// kill -0 sends no signal and only tells whether the process can still be found, so the shell
// looks again every 0.2 seconds and then becomes the new program through exec.
void DebInstaller::restartApplication() {
    // The second copy must start after this one has gone, or it would hand itself over to
    // this one as a second instance. The script is fixed text; the executable and the process
    // id are its arguments.
    QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0\""),
         executable_, QString::number(QCoreApplication::applicationPid())});
    // Quitting is posted, so the caller can return before the event loop ends.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace tidbin::update
