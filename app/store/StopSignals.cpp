#include "app/store/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tidbin {

namespace {

constexpr int handled[] = {SIGTERM, SIGINT};

// The self-pipe: the handler writes, the notifier reads. Only what is async-signal-safe
// runs in the handler.
int pipeEnds[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::read);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a read or a wait elsewhere never sees EINTR. Reset after the
    // first delivery: a second signal ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
    for (int signal : handled)
        ::signal(signal, SIG_DFL);
    delete notifier_;
    for (int& end : pipeEnds)
        if (end >= 0) ::close(std::exchange(end, -1));
}

void StopSignals::read() {
    char numbers[16];
    ssize_t count;
    while ((count = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < count; ++i) {
            last_ = numbers[i];
            emit received(last_);
        }
}

} // namespace tidbin
