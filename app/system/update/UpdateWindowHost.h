#pragma once

namespace tidbin::update {

class UpdateSession;

// Where the framework's window lives: the QML window in the application, a recorder in
// tests. Main thread only.
class UpdateWindowHost {
public:
    virtual ~UpdateWindowHost() = default;
    // Shows the window for `session` (which outlives the host) and brings it to the front.
    virtual void show(UpdateSession& session) = 0;
    virtual void hide() = 0;
};

} // namespace tidbin::update
