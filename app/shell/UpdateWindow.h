#pragma once

#include "app/shell/WindowHost.h"
#include "app/system/update/UpdateWindowHost.h"

namespace tidbin {

namespace update {
class UpdateSession;
}

// The update framework's window (UpdateView) in a dialog of the application's window host.
// A close by the user (the close button, Escape, Ctrl+W, a Close or OK button) ends the
// framework's session; the framework's own hide() does not. Main thread only.
class UpdateWindow final : public update::UpdateWindowHost {
public:
    explicit UpdateWindow(QQmlEngine& engine);
    ~UpdateWindow() override;

    WindowHost& host() { return host_; }

    void show(update::UpdateSession& session) override;
    void hide() override;

private:
    update::UpdateSession* session_ = nullptr;
    bool hiding_ = false;
    WindowHost host_;
};

} // namespace tidbin
