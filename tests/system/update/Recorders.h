#pragma once

// What the framework tells the application and the user, written down: a delegate that
// answers like the application's adapter, a window that remembers each state it showed,
// and an installer that checks the package it is given and reports what the test says.

#include "app/system/UpdateFramework.h"
#include "app/system/update/Installer.h"
#include "app/system/update/Signature.h"
#include "app/system/update/UpdateSession.h"
#include "app/system/update/UpdateWindowHost.h"

#include <QFile>
#include <QMetaEnum>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace tidbin::test {

// Answers as the adapter does (the framework shows a scheduled update only in immediate
// focus) and records every callback as one line.
class RecordingDelegate : public UpdateUserDriverDelegate {
public:
    QStringList calls;
    bool gentle = true;

    bool supportsGentleScheduledUpdateReminders() const override { return gentle; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& update,
                                                              bool immediateFocus) override {
        calls << QStringLiteral("shouldHandle %1 focus=%2")
                     .arg(update.displayVersion)
                     .arg(immediateFocus);
        return immediateFocus;
    }
    void standardUserDriverWillHandleShowingUpdate(bool handle, const UpdateItem& update,
                                                   const UserUpdateState& state) override {
        calls << QStringLiteral("willHandle %1 handle=%2 user=%3")
                     .arg(update.displayVersion)
                     .arg(handle)
                     .arg(state.userInitiated);
    }
    void standardUserDriverDidReceiveUserAttention(const UpdateItem& update) override {
        calls << QStringLiteral("attention %1").arg(update.displayVersion);
    }
    void standardUserDriverWillFinishUpdateSession() override { calls << QStringLiteral("finish"); }
};

class RecordingWindow : public update::UpdateWindowHost {
public:
    // Each state the window was shown in, in order; "hidden" when it was hidden.
    QStringList shown;
    bool visible = false;

    void show(update::UpdateSession& session) override {
        visible = true;
        shown << QString::fromLatin1(
            QMetaEnum::fromType<update::UpdateSession::State>().valueToKey(int(session.state())));
    }
    void hide() override {
        visible = false;
        shown << QStringLiteral("hidden");
    }
};

class RecordingInstaller : public update::Installer {
public:
    struct Call {
        update::InstallRequest request;
        // The package as it was on disk when the installer got it.
        QString sha256;
        qint64 size = -1;
    };
    std::vector<Call> calls;
    bool packageNeeded = true;
    // What install() reports; none keeps the installation running.
    std::optional<update::InstallOutcome> outcome =
        update::InstallOutcome{update::InstallOutcome::Kind::Installed, {}};
    int restarts = 0;

    bool needsPackage() const override { return packageNeeded; }
    QString packageFormat() const override { return QStringLiteral("deb"); }
    void install(const update::InstallRequest& request) override {
        Call call{request, {}, -1};
        QFile file(request.packagePath);
        if (!request.packagePath.isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray contents = file.readAll();
            call.sha256 = update::Sha256::of(contents);
            call.size = contents.size();
        }
        calls.push_back(call);
        if (outcome) QTimer::singleShot(0, this, [this] { emit finished(*outcome); });
    }
    void restartApplication() override { ++restarts; }
};

} // namespace tidbin::test
