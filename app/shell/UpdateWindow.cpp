/*
 * Passes the session to the view through the host's property factory and, when the host reports a
 * close, ends that session unless hide() caused it.
 */
#include "app/shell/UpdateWindow.h"

#include "app/system/update/UpdateSession.h"

#include <QVariant>

namespace tidbin {

UpdateWindow::UpdateWindow(QQmlEngine& engine)
    : host_(engine,
            {QStringLiteral("UpdateView"), QObject::tr("Software Update"), WindowHost::Kind::Dialog,
             [this] {
                 return QVariantMap{{QStringLiteral("session"), QVariant::fromValue(session_)}};
             }}) {
    QObject::connect(&host_, &WindowHost::closed, &host_, [this] {
        if (!hiding_ && session_) session_->close();
    });
}

UpdateWindow::~UpdateWindow() {
    // The view binds to the session, which its framework drops right after this window.
    host_.reset();
}

void UpdateWindow::show(update::UpdateSession& session) {
    // Set before host_.show(), whose build calls the factory that reads it.
    session_ = &session;
    host_.show();
}

void UpdateWindow::hide() {
    // closed() is emitted inside host_.close(), so the flag must span the call.
    hiding_ = true;
    host_.close();
    hiding_ = false;
}

} // namespace tidbin
