/*
 * Carries an update from a signed feed to an installed package, as a state machine over phase_
 * that moves on signals from transfers, the session and the installer. A check runs through
 * startCheck(), onFeedFetched() and onSignatureFetched(); a newer release goes to offer(), which
 * keeps it in offered_. From there install() downloads it, onDownloaded() verifies it and hands it
 * over, and onInstalled() shows the outcome. Session requests are mostly honoured only in the
 * phase they belong to, so a late click does nothing. Failures shown to the user pass through
 * fail(), which records in retry_ what Try Again repeats.
 */
#include "FeedUpdateController.h"

#include "Signature.h"
#include "Version.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

namespace tidbin::update {

namespace {

// Bounds the signature file: base64 of 64 bytes and a line break.
constexpr qint64 maxSignatureBytes = 1024;

// The suffix goes on the path, not on the end of the whole URL, so a query stays where it was:
// /feed.json?a=1 becomes /feed.json.sig?a=1.
QUrl signatureUrlFor(const FeedUpdateOptions& options) {
    if (!options.signatureUrl.isEmpty()) return options.signatureUrl;
    QUrl url = options.feedUrl;
    url.setPath(url.path() + QLatin1String(".sig"));
    return url;
}

// The package's own file name, reduced to characters that are harmless in a path.
QString downloadName(const QUrl& url, const QString& format) {
    // Only the last part of the path is kept, so /pool/my app.deb gives my_app.deb once the space
    // is replaced. A name that is empty or starts with a dot, such as "..", gives way to the fixed
    // one, and the format is added when the name does not already end with it.
    QString name = QFileInfo(url.path()).fileName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._+~-]")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(u'.')) name = QStringLiteral("tidbin-update");
    if (!name.endsWith(u'.' + format)) name += u'.' + format;
    return name;
}

// The application's settings file, which the app's preferences and tidbin-cli change too.
// It is read while holding the lock that every writer of the file holds (QSettings' own lock
// file, which the preferences take as well): QSettings notes the file's size and time only
// after reading it, so a file replaced while it reads would pass for the one it read, and
// its next write of an update setting would put the old folder list back. Something else than
// a file at its path (a FIFO would hold QSettings forever) is left alone: the update
// settings then live in `standIn`, a temporary folder, for this session.
std::unique_ptr<QSettings> openApplicationSettings(const QString& applicationId,
                                                   std::unique_ptr<QTemporaryDir>& standIn) {
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         u'/' + applicationId + QStringLiteral("/Tidbin.conf");
    struct stat st {};
    // stat() follows symbolic links, so a link to a regular file is accepted. A path where nothing
    // exists yet also passes, and the settings are then opened there as usual.
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        standIn = std::make_unique<QTemporaryDir>();
        return std::make_unique<QSettings>(standIn->filePath(QStringLiteral("Tidbin.conf")),
                                           QSettings::IniFormat);
    }
    // The lock file lies in the same folder as the settings, so the folder has to exist before the
    // lock can be taken.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.tryLock(5000);
    // The QSettings is built before lock goes out of scope, so the lock object lives through the
    // first read.
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

FeedUpdateController::FeedUpdateController(UpdateUserDriverDelegate& delegate,
                                           FeedUpdateOptions options, QObject* parent)
    : UpdateController(parent)
    , delegate_(delegate)
    , options_(std::move(options))
    , session_(options_.currentVersion) {
    Q_ASSERT(options_.installer);
    if (!options_.settings) {
        // The folder member is declared before the settings member, so on destruction the
        // QSettings goes first and can still write into the temporary folder.
        ownSettings_ = openApplicationSettings(options_.applicationId, ownSettingsFolder_);
        options_.settings = ownSettings_.get();
    }
    if (!options_.isInFocus) options_.isInFocus = [] { return false; };
    network_.setAutoDeleteReplies(false);
    schedule_ = new UpdateSchedule(*options_.settings, options_.timing, options_.clock, this);
    connect(schedule_, &UpdateSchedule::due, this, [this] {
        // The user's own check or installation comes first; the schedule tries again later.
        if (!unavailableReason().isEmpty()) return;
        // A visible window counts as busy even in Idle: a new check could replace offered_ while
        // the user is reading about it.
        if (phase_ != Phase::Idle || windowShown_) return schedule_->checkFailed();
        startCheck(false);
    });
    connect(schedule_, &UpdateSchedule::automaticallyChecksChanged, this,
            &UpdateController::automaticallyChecksForUpdatesChanged);

    connect(&session_, &UpdateSession::tryAgainRequested, this, [this] {
        if (phase_ != Phase::Idle) return;
        // Without an offer there is nothing to install again, so the request falls back to a fresh
        // check by the user.
        if (retry_ == Retry::Install && offered_) return install();
        startCheck(true);
    });
    connect(&session_, &UpdateSession::installRequested, this, [this] {
        if (phase_ == Phase::Idle && offered_) install();
    });
    connect(&session_, &UpdateSession::skipRequested, this, [this] {
        if (phase_ != Phase::Idle || !offered_) return;
        // Remembers the version, not the release, so the next higher version is offered again.
        // Only scheduled checks consult it.
        schedule_->setSkippedVersion(offered_->version);
        dismiss();
    });
    connect(&session_, &UpdateSession::remindLaterRequested, this, &FeedUpdateController::dismiss);
    connect(&session_, &UpdateSession::cancelRequested, this, [this] {
        if (phase_ == Phase::Downloading) cancelDownload();
    });
    connect(&session_, &UpdateSession::restartRequested, this, [this] {
        if (session_.state() == UpdateSession::State::Installed)
            options_.installer->restartApplication();
    });
    connect(&session_, &UpdateSession::closeRequested, this, &FeedUpdateController::dismiss);
    connect(options_.installer.get(), &Installer::finished, this,
            &FeedUpdateController::onInstalled);
}

FeedUpdateController::~FeedUpdateController() {
    // The window binds to the session, which goes first otherwise.
    options_.window.reset();
    // Transfers are children of this object and would be deleted after file_, hash_ and network_,
    // which they use. They are stopped while those members still exist, and before the file they
    // write to is removed.
    dropTransfers();
    removeDownload();
}

void FeedUpdateController::checkForUpdates() {
    if (!canCheckForUpdates()) return;
    startCheck(true);
}

// A scheduled check under way does not stand in the user's way: startCheck() drops its transfers
// and begins again as the user's own. A check the user started, a download or an installation
// does.
bool FeedUpdateController::canCheckForUpdates() const {
    if (!unavailableReason().isEmpty()) return false;
    return phase_ == Phase::Idle || (phase_ == Phase::Checking && !userInitiated_);
}

bool FeedUpdateController::automaticallyChecksForUpdates() const {
    return unavailableReason().isEmpty() && schedule_->automaticallyChecks();
}

void FeedUpdateController::setAutomaticallyChecksForUpdates(bool value) {
    if (!unavailableReason().isEmpty()) return;
    schedule_->setAutomaticallyChecks(value);
}

// An empty text means updates are available, which is how the callers test it. The key's length is
// the sole condition.
QString FeedUpdateController::unavailableReason() const {
    if (options_.publicKey.size() == 32) return {};
    return tr("This copy of Tidbin was built without the key that verifies updates, so it "
              "can’t check for them.");
}

// Sets phase_ directly instead of through setPhase(), because canCheckForUpdates() depends on
// userInitiated_ as well and both must change between the two readings. From Idle, a scheduled
// check leaves the answer true and sends no signal, while the user's own check turns it false and
// does.
void FeedUpdateController::startCheck(bool userInitiated) {
    dropTransfers();
    const bool could = canCheckForUpdates();
    userInitiated_ = userInitiated;
    phase_ = Phase::Checking;
    if (could != canCheckForUpdates()) emit canCheckForUpdatesChanged();
    if (userInitiated) show(UpdateSession::State::Checking);
    if (!unavailableReason().isEmpty()) {
        // Reported from the event loop, like every other end of a check.
        QTimer::singleShot(0, this, [this] { endCheck(unavailableReason()); });
        return;
    }
    feedTransfer_ = new Transfer(network_, options_.feedUrl, options_.feedLimits, {}, this);
    connect(feedTransfer_, &Transfer::finished, this, &FeedUpdateController::onFeedFetched);
}

// The feed is kept as raw bytes and left unparsed until its signature has arrived. deleteLater()
// is used because this runs inside the transfer's own signal.
void FeedUpdateController::onFeedFetched() {
    Transfer* transfer = feedTransfer_;
    transfer->deleteLater();
    if (!transfer->succeeded()) return endCheck(transfer->error());
    feedBytes_ = transfer->data();
    TransferLimits limits = options_.feedLimits;
    // The other feed limits stay. A 64-byte signature takes 88 characters in base64, so 1024
    // leaves ample room.
    limits.maxBytes = maxSignatureBytes;
    signatureTransfer_ = new Transfer(network_, signatureUrlFor(options_), limits, {}, this);
    connect(signatureTransfer_, &Transfer::finished, this,
            &FeedUpdateController::onSignatureFetched);
}

void FeedUpdateController::onSignatureFetched() {
    Transfer* transfer = signatureTransfer_;
    transfer->deleteLater();
    if (!transfer->succeeded()) return endCheck(transfer->error());
    const QByteArray signature = transfer->data();
    if (!Signature::verify(feedBytes_, signature, options_.publicKey))
        return endCheck(tr("The update information is not signed with Tidbin’s release key, so "
                           "it was ignored."));
    // The result holds either the feed or a QString with the reason it was refused, so the text
    // has to be ruled out before std::get.
    auto parsed =
        ReleaseFeed::parse(feedBytes_, options_.applicationId, options_.packageLimits.maxBytes);
    if (const QString* reason = std::get_if<QString>(&parsed)) return endCheck(*reason);
    const ReleaseFeed& feed = std::get<ReleaseFeed>(parsed);

    schedule_->checkSucceeded();
    // Back to Idle before anything is offered, because the session's install, skip and try-again
    // requests are ignored in the other phases.
    setPhase(Phase::Idle);
    const bool newer = Version::compare(feed.version, options_.currentVersion) > 0;
    // With 1.4 running and 1.5 skipped, a scheduled check that finds 1.5 stays silent, while the
    // user's own check offers it again.
    const bool skipped = !userInitiated_ && feed.version == schedule_->skippedVersion();
    if (newer && !skipped) {
        offer(feed, feedBytes_, signature);
    } else if (userInitiated_) {
        show(UpdateSession::State::UpToDate);
    } else if (sessionOpen_) {
        // The update the application reminds of is no longer offered.
        offered_.reset();
        endSession();
    }
    emit checkEnded(userInitiated_, {});
}

// Ends a check that failed. The user sees the reason; a scheduled check only tells the schedule,
// and no window opens.
void FeedUpdateController::endCheck(const QString& reason) {
    setPhase(Phase::Idle);
    if (userInitiated_)
        fail(reason, Retry::Check);
    else
        schedule_->checkFailed();
    emit checkEnded(userInitiated_, reason);
}

// Keeps the feed's exact bytes and signature beside the parsed release, because onDownloaded()
// verifies them once more before installing.
void FeedUpdateController::offer(const ReleaseFeed& feed, const QByteArray& feedBytes,
                                 const QByteArray& signature) {
    offered_ = feed;
    offeredFeedBytes_ = feedBytes;
    offeredSignature_ = signature;
    session_.setRelease(feed.version, QString::number(feed.build), feed.date, feed.notes,
                        feed.notesUrl);
    const UpdateItem update = item();
    // The delegate is asked only for a scheduled check and only if it supports gentle reminders;
    // otherwise the update is shown.
    bool showIt = true;
    if (!userInitiated_ && delegate_.supportsGentleScheduledUpdateReminders())
        showIt = delegate_.standardUserDriverShouldHandleShowingScheduledUpdate(
            update, options_.isInFocus());
    // The session opens even when nothing is shown, so that a later scheduled check that no longer
    // finds the update can still send the delegate its finish notice.
    sessionOpen_ = true;
    delegate_.standardUserDriverWillHandleShowingUpdate(showIt, update,
                                                        UserUpdateState{userInitiated_});
    if (!showIt) return;
    show(UpdateSession::State::Available);
    delegate_.standardUserDriverDidReceiveUserAttention(update);
}

// Needs offered_ to be set and no other work under way; both callers check this first.
void FeedUpdateController::install() {
    const ReleaseFeed& feed = *offered_;
    Installer& installer = *options_.installer;
    if (!installer.needsPackage()) {
        // The phase must be Installing before the installer is called, since onInstalled()
        // discards outcomes that arrive in another phase.
        setPhase(Phase::Installing);
        show(UpdateSession::State::Installing);
        installer.install({feed.version, {}, feed.releasePage, {}});
        return;
    }
    const ReleasePackage* package = feed.package(installer.packageFormat(), options_.architecture);
    if (!package)
        return fail(tr("Tidbin %1 has no %2 package for this computer (%3). Get it from the "
                       "release page: %4")
                        .arg(feed.version, installer.packageFormat(), options_.architecture,
                             feed.releasePage.toDisplayString()),
                    Retry::Install);

    // file_ still carries the name from an earlier attempt, whose leftover is deleted before the
    // name changes.
    removeDownload();
    if (!QDir().mkpath(options_.downloadFolder))
        return fail(tr("The download folder %1 could not be made.").arg(options_.downloadFolder),
                    Retry::Install);
    // Owner only, mode 0700, so that other accounts are kept out of the folder.
    QFile::setPermissions(options_.downloadFolder,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    file_.setFileName(
        QDir(options_.downloadFolder).filePath(downloadName(package->url, package->format)));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(tr("The download could not be saved: %1").arg(file_.errorString()),
                    Retry::Install);

    // A new hash for each attempt, or bytes from a broken-off download would count towards the
    // next digest.
    hash_ = std::make_unique<Sha256>();
    TransferLimits limits = options_.packageLimits;
    // The size from the signed feed replaces the general cap, so a 5000-byte package gets a limit
    // of 5000 bytes.
    limits.maxBytes = package->size;
    download_ = new Transfer(
        network_, package->url, limits,
        [this](const QByteArray& chunk) {
            // Hashing the chunks as they arrive saves reading the file again. A short write, as on
            // a full disk, makes the handler return false.
            hash_->add(chunk.constData(), chunk.size());
            return file_.write(chunk) == chunk.size();
        },
        this);
    connect(download_, &Transfer::progress, this,
            [this, size = package->size](qint64 received, qint64) {
                // The total is the feed's size; the signal's second value is ignored. The size is
                // captured by value, so the handler does not depend on the package pointer.
                session_.setProgress(received, size);
            });
    connect(download_, &Transfer::finished, this, &FeedUpdateController::onDownloaded);
    session_.setProgress(0, package->size);
    setPhase(Phase::Downloading);
    show(UpdateSession::State::Downloading);
}

void FeedUpdateController::onDownloaded() {
    Transfer* transfer = download_;
    transfer->deleteLater();
    // close() returns nothing, so the flush before it is what reveals that the last buffered bytes
    // could not be written.
    const bool flushed = file_.flush();
    file_.close();
    setPhase(Phase::Idle);
    if (!transfer->succeeded()) {
        removeDownload();
        return fail(transfer->error(), Retry::Install);
    }
    const ReleaseFeed& feed = *offered_;
    // Dereferenced without a test because install() found this same package in offered_, and no
    // check can start and replace the offer during a download.
    const ReleasePackage& package =
        *feed.package(options_.installer->packageFormat(), options_.architecture);
    const QString digest = hash_->finish();
    QString mismatch;
    // The digest covers the bytes as received, not as stored, so the size on disk is compared with
    // the received count first. The first test that fails gives the message: 4000 bytes received
    // and stored for a package of 5000 is reported as a wrong size, before the digest is looked
    // at.
    if (!flushed || QFileInfo(file_.fileName()).size() != transfer->bytesReceived())
        mismatch = tr("The download could not be saved completely.");
    else if (transfer->bytesReceived() != package.size)
        mismatch = tr("The download has the wrong size (%1 bytes instead of %2).")
                       .arg(transfer->bytesReceived())
                       .arg(package.size);
    else if (digest != package.sha256)
        mismatch = tr("The download does not match the signed release (its SHA-256 differs).");
    else if (!Signature::verify(offeredFeedBytes_, offeredSignature_, options_.publicKey))
        mismatch = tr("The release information’s signature no longer verifies.");
    if (!mismatch.isEmpty()) {
        removeDownload();
        return fail(mismatch + u' ' + tr("It was deleted and nothing was installed."),
                    Retry::Install);
    }
    setPhase(Phase::Installing);
    show(UpdateSession::State::Installing);
    // The digest goes along with the path so that the installer can check the file again;
    // DebInstaller passes it to its helper.
    options_.installer->install({feed.version, file_.fileName(), feed.releasePage, package.sha256});
}

void FeedUpdateController::onInstalled(const InstallOutcome& outcome) {
    if (phase_ != Phase::Installing) return;
    setPhase(Phase::Idle);
    // Done for each outcome, so Try Again after a failure or a refused password downloads the
    // package afresh.
    removeDownload();
    switch (outcome.kind) {
    case InstallOutcome::Kind::Installed:
        show(UpdateSession::State::Installed);
        // The delegate's session ends here while the window stays open. Dismissing it later sends
        // no second notice, because sessionOpen_ is already false.
        endSession();
        break;
    case InstallOutcome::Kind::OpenedReleasePage:
        show(UpdateSession::State::ReleasePageOpened, outcome.message);
        endSession();
        break;
    case InstallOutcome::Kind::Cancelled:
    case InstallOutcome::Kind::Failed:
        // The session stays open, since the update is still on offer and can be tried again.
        fail(outcome.message, Retry::Install);
        break;
    }
}

// The transfer is stopped before the file is closed and deleted, because its chunk handler writes
// to file_. offered_ is kept, so the window returns to the same update.
void FeedUpdateController::cancelDownload() {
    dropTransfers();
    file_.close();
    removeDownload();
    setPhase(Phase::Idle);
    show(UpdateSession::State::Available);
}

void FeedUpdateController::fail(const QString& reason, Retry retry) {
    retry_ = retry;
    show(UpdateSession::State::Failed, reason);
}

void FeedUpdateController::show(UpdateSession::State state, const QString& message) {
    session_.setState(state, message);
    if (options_.window) options_.window->show(session_);
    // Set even when there is no window object, so scheduled checks hold back until dismiss()
    // clears it.
    windowShown_ = true;
}

void FeedUpdateController::dismiss() {
    // cancelDownload() shows the Available state again, which is why hiding and clearing
    // windowShown_ come after it. It leaves the phase Idle, so the rest of this method runs.
    if (phase_ == Phase::Downloading) cancelDownload();
    // An installation under way is the package manager's now; its outcome ends the session.
    if (phase_ == Phase::Installing) return;
    // Closing the window abandons a check the user started; a scheduled one carries on unseen.
    if (phase_ == Phase::Checking && userInitiated_) {
        dropTransfers();
        setPhase(Phase::Idle);
    }
    if (options_.window) options_.window->hide();
    windowShown_ = false;
    session_.setState(UpdateSession::State::Idle);
    endSession();
}

void FeedUpdateController::endSession() {
    // Gives the delegate one notice for a session, however many paths lead here. The flag is
    // cleared before the call, so a delegate that dismisses the window from within it does not get
    // another.
    if (!sessionOpen_) return;
    sessionOpen_ = false;
    delegate_.standardUserDriverWillFinishUpdateSession();
}

// Signals only when the answer changes: Idle to Downloading does, Downloading to Installing does
// not, as it was already false.
void FeedUpdateController::setPhase(Phase phase) {
    const bool could = canCheckForUpdates();
    phase_ = phase;
    if (could != canCheckForUpdates()) emit canCheckForUpdatesChanged();
}

void FeedUpdateController::dropTransfers() {
    for (QPointer<Transfer>* transfer : {&feedTransfer_, &signatureTransfer_, &download_}) {
        // The entry is null if the transfer was never made or has been deleted, since a QPointer
        // clears itself, so calling this repeatedly is harmless.
        if (!*transfer) continue;
        (*transfer)->abort();
        (*transfer)->deleteLater();
        *transfer = nullptr;
    }
}

// The name stays in file_ after the deletion, so a second call merely fails to find the file.
// Before the first download the name is empty and nothing is touched.
void FeedUpdateController::removeDownload() {
    if (file_.isOpen()) file_.close();
    if (!file_.fileName().isEmpty()) QFile::remove(file_.fileName());
}

// Requires offered_ to hold a release; offer() fills it just before calling.
UpdateItem FeedUpdateController::item() const {
    return {offered_->version, QString::number(offered_->build)};
}

} // namespace tidbin::update
