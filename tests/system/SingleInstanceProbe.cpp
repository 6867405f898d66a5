// The app's start as far as the single instance goes, for tests that run it as another
// user: prints its role ("first", "second" or "failed: why"); the first copy then stays until
// its standard input ends, printing "reopen" for each later copy.

#include "app/system/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tidbin::SingleInstance instance;
    const tidbin::SingleInstance::Role role = instance.start(2000);
    switch (role) {
    case tidbin::SingleInstance::Role::First:
        std::printf("first\n");
        break;
    case tidbin::SingleInstance::Role::Second:
        std::printf("second\n");
        break;
    case tidbin::SingleInstance::Role::Failed:
        std::printf("failed: %s\n", qPrintable(instance.errorString()));
        break;
    }
    std::fflush(stdout);
    if (role != tidbin::SingleInstance::Role::First) return 0;
    QObject::connect(&instance, &tidbin::SingleInstance::reopenRequested, &app, [] {
        std::printf("reopen\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
