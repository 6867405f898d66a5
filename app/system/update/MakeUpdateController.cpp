// The application's update framework: the feed-based one, configured by the build.

#include "DebInstaller.h"
#include "FeedUpdateController.h"
#include "ReleasePageInstaller.h"
#include "Signature.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>

namespace tidbin {

// The macros fix the feed address, the key, the application id, the version and the architecture
// at build time. `window` moves into the options, and the options then move into the controller.
std::unique_ptr<UpdateController>
makeUpdateController(UpdateUserDriverDelegate& delegate,
                     std::unique_ptr<update::UpdateWindowHost> window, QObject* parent) {
    using namespace update;
    FeedUpdateOptions options;
    options.feedUrl = QUrl(QStringLiteral(TIDBIN_UPDATE_FEED_URL));
    // A key that does not decode comes back empty, and Signature::verify refuses any key that is
    // not 32 bytes long, so a bad key makes verification fail.
    options.publicKey = Signature::decodePublicKey(QByteArrayLiteral(TIDBIN_UPDATE_PUBLIC_KEY));
    options.applicationId = QStringLiteral(TIDBIN_APP_ID);
    options.currentVersion = QStringLiteral(TIDBIN_VERSION);
    options.architecture = QStringLiteral(TIDBIN_DEB_ARCH);
    options.isInFocus = [] { return QGuiApplication::focusWindow() != nullptr; };
    // Asked about the path of the running program, because only a copy that came from the Debian
    // package can be replaced through it.
    if (DebInstaller::packageOwns(QStringLiteral("/var/lib/dpkg/info"),
                                  QStringLiteral(TIDBIN_DEB_PACKAGE), options.architecture,
                                  QCoreApplication::applicationFilePath()))
        options.installer = std::make_unique<DebInstaller>();
    else
        options.installer = std::make_unique<ReleasePageInstaller>();
    options.window = std::move(window);
    // The generic cache folder is shared by all programs, so the id keeps this one's files apart,
    // as in ~/.cache/dev.tidbin.Tidbin/updates.
    options.downloadFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' +
        options.applicationId + QStringLiteral("/updates");
    return std::make_unique<FeedUpdateController>(delegate, std::move(options), parent);
}

} // namespace tidbin
