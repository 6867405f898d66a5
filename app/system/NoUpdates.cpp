#include "app/system/UpdateFramework.h"
#include "app/system/update/UpdateWindowHost.h"

// The update framework of a build without an update feed: it never finds an update. A
// user-initiated check completes at once with nothing found; the automatic-check setting
// is kept for the session so the Settings toggle behaves.

namespace tidbin {
namespace {

class NoUpdatesController final : public UpdateController {
public:
    using UpdateController::UpdateController;

    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return true; }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool value) override {
        if (automatic_ == value) return;
        automatic_ = value;
        emit automaticallyChecksForUpdatesChanged();
    }

private:
    bool automatic_ = true;
};

} // namespace

std::unique_ptr<UpdateController>
makeUpdateController(UpdateUserDriverDelegate&, std::unique_ptr<update::UpdateWindowHost>,
                     QObject* parent) {
    return std::make_unique<NoUpdatesController>(parent);
}

} // namespace tidbin
