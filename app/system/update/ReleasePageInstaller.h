#pragma once

#include "Installer.h"

#include <functional>

namespace tidbin::update {

// Any other installation (a build tree, a prefix of the user's own): Tidbin cannot replace
// itself there, so the release page opens in the browser and the window says why.
class ReleasePageInstaller : public Installer {
    Q_OBJECT

public:
    using Opener = std::function<bool(const QUrl&)>;

    // `open` shows a web page (QDesktopServices::openUrl unless tests give another).
    explicit ReleasePageInstaller(Opener open = {}, QObject* parent = nullptr);

    bool needsPackage() const override { return false; }
    QString packageFormat() const override { return {}; }
    void install(const InstallRequest& request) override;
    void restartApplication() override {}

private:
    Opener open_;
};

} // namespace tidbin::update
