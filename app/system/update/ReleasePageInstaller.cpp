/*
 * Completes an update request by opening the release page and reporting whether that worked; it
 * replaces no files.
 */
#include "ReleasePageInstaller.h"

#include <QDesktopServices>
#include <QTimer>

namespace tidbin::update {

// An empty `open` selects the desktop's own handler, so open_ can be called without a check.
ReleasePageInstaller::ReleasePageInstaller(Opener open, QObject* parent)
    : Installer(parent)
    , open_(open ? std::move(open) : Opener(&QDesktopServices::openUrl)) {}

void ReleasePageInstaller::install(const InstallRequest& request) {
    const bool opened = open_(request.releasePage);
    const InstallOutcome outcome =
        opened ? InstallOutcome{InstallOutcome::Kind::OpenedReleasePage,
                                tr("This copy of Tidbin was not installed from its Debian "
                                   "package, so it can’t replace itself. The release page is "
                                   "open in your browser.")}
               : InstallOutcome{InstallOutcome::Kind::Failed,
                                tr("The release page could not be opened: %1")
                                    .arg(request.releasePage.toDisplayString())};
    // Posted so that finished() comes after install() has returned, as Installer promises. With
    // `this` as context, the call is dropped if the installer is destroyed first.
    QTimer::singleShot(0, this, [this, outcome] { emit finished(outcome); });
}

} // namespace tidbin::update
