#pragma once

#include "Installer.h"
#include "ReleaseFeed.h"
#include "Transfer.h"
#include "UpdateSchedule.h"
#include "UpdateSession.h"
#include "UpdateWindowHost.h"
#include "app/system/UpdateFramework.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QTemporaryDir;

namespace tidbin::update {

class Sha256;

// Everything the feed-based framework is built from. makeUpdateController() fills it from
// the build's settings; tests fill it with a loopback feed, their own key and recorders.
struct FeedUpdateOptions {
    QUrl feedUrl;
    // The detached signature; empty means feedUrl with ".sig" appended.
    QUrl signatureUrl;
    // The 32-byte Ed25519 key the feed must be signed with; empty refuses every feed.
    QByteArray publicKey;
    QString applicationId;
    QString currentVersion;
    // The Debian architecture of this build, which picks the package from the feed.
    QString architecture;
    TransferLimits feedLimits;
    // stallTimeoutMs and maxRedirects apply to the download; its size is the feed's.
    TransferLimits packageLimits{30'000, 0, 5, qint64(1) << 30};
    UpdateSchedule::Timing timing;
    UpdateSchedule::Clock clock = &QDateTime::currentDateTimeUtc;
    // Holds the "Updates" group; must outlive the controller.
    QSettings* settings = nullptr;
    // Whether a window of the application is active (a scheduled update would be seen at
    // once).
    std::function<bool()> isInFocus;
    std::unique_ptr<Installer> installer;
    std::unique_ptr<UpdateWindowHost> window;
    // Where downloads go while they are verified and installed.
    QString downloadFolder;
};

// The framework: reads the signed feed on a schedule or when asked, asks the delegate how
// to present what it found, drives its window, downloads and verifies the package, and hands
// it to the installer.
//
// Checks. A check fetches the feed and its signature, verifies the signature over the feed's
// exact bytes and only then parses it. Any failure ends the check with a reason and changes
// nothing; a scheduled check then tries again later, a check the user asked for shows the
// reason with Try Again. A feed version older than or equal to ours is "up to date"; so is
// the skipped version, for scheduled checks only.
//
// Presentation. A scheduled check that finds an update asks the delegate whether to show it
// (passing whether a window of ours is active); when the delegate declines, the update is
// left to the application's reminder and nothing is shown. A check the user asked for always
// shows its window, from Checking on. Showing an update counts as the user's attention. The
// update session ends (the delegate's finish notice) when its window is dismissed, when an
// installation ends, or when a later scheduled check no longer offers the update.
//
// Installing. The package for this installer's format and architecture is downloaded into
// downloadFolder, hashed as it arrives and capped at the feed's size. Before the installer
// sees it, its size and SHA-256 must equal the feed's and the feed's signature is checked
// again; a mismatch deletes the file and says so. The file is deleted after installation.
class FeedUpdateController : public UpdateController {
    Q_OBJECT

public:
    FeedUpdateController(UpdateUserDriverDelegate& delegate, FeedUpdateOptions options,
                         QObject* parent = nullptr);
    ~FeedUpdateController() override;

    void checkForUpdates() override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    QString unavailableReason() const override;
    void setAutomaticallyChecksForUpdates(bool value) override;

    // What the window shows; tests read it.
    UpdateSession& session() { return session_; }

signals:
    // A check ended: `reason` is empty unless it failed. For tests and diagnostics.
    void checkEnded(bool userInitiated, const QString& reason);

private:
    enum class Phase { Idle, Checking, Downloading, Installing };
    enum class Retry { Check, Install };

    void startCheck(bool userInitiated);
    void onFeedFetched();
    void onSignatureFetched();
    void endCheck(const QString& reason);
    void offer(const ReleaseFeed& feed, const QByteArray& feedBytes, const QByteArray& signature);

    void install();
    void onDownloaded();
    void onInstalled(const InstallOutcome& outcome);
    void cancelDownload();
    void fail(const QString& reason, Retry retry);

    void show(UpdateSession::State state, const QString& message = {});
    void dismiss();
    void endSession();
    void setPhase(Phase phase);
    void dropTransfers();
    void removeDownload();
    UpdateItem item() const;

    UpdateUserDriverDelegate& delegate_;
    FeedUpdateOptions options_;
    // Where the update settings live for this session when the application's settings file
    // cannot be used (something else than a file is at its path).
    std::unique_ptr<QTemporaryDir> ownSettingsFolder_;
    std::unique_ptr<QSettings> ownSettings_;
    UpdateSchedule* schedule_ = nullptr;
    QNetworkAccessManager network_;
    UpdateSession session_;

    Phase phase_ = Phase::Idle;
    bool userInitiated_ = false;
    bool windowShown_ = false;
    bool sessionOpen_ = false;
    Retry retry_ = Retry::Check;
    QPointer<Transfer> feedTransfer_;
    QPointer<Transfer> signatureTransfer_;
    QPointer<Transfer> download_;
    QByteArray feedBytes_;

    // The update on offer: the verified feed and what it was verified from.
    std::optional<ReleaseFeed> offered_;
    QByteArray offeredFeedBytes_;
    QByteArray offeredSignature_;

    QFile file_;
    std::unique_ptr<Sha256> hash_;
};

} // namespace tidbin::update
