// Times a program's start to the moment its tray icon is on the screen, from the pixels:
//
//   tidbin-bench-paint [--region X,Y,W,H] [--settle MS] [--timeout MS] -- PROGRAM [ARG...]
//
// Starts PROGRAM, then grabs REGION of the screen (default: the top-right 320 x 48 pixels,
// where the benchmark's tray sits) every 2 ms until it has kept one look for SETTLE ms
// (default 1500) after changing at least once, or TIMEOUT ms pass (default 15000). Prints
// the seconds from the start of PROGRAM to the first grab that shows the region's final
// look (the tray slot made, the icon drawn in it), and how many pixels that look differs
// from the look before the start. Then ends PROGRAM with SIGTERM (SIGKILL after 5 s).
// Exits 1 when the region never changed or never settled.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: tidbin-bench-paint [--region X,Y,W,H] [--settle MS] "
                         "[--timeout MS] -- PROGRAM [ARG...]\n");
    std::exit(2);
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

int main(int argc, char* argv[]) {
    int settleMs = 1500;
    int timeoutMs = 15000;
    QRect region;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (i + 1 >= argc) usage();
        if (std::strcmp(argv[i], "--settle") == 0) {
            settleMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--timeout") == 0) {
            timeoutMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--region") == 0) {
            int x, y, w, h;
            if (std::sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h) != 4) usage();
            region = QRect(x, y, w, h);
        } else {
            usage();
        }
    }
    if (i >= argc) usage();
    char** program = argv + i;

    // Only this process's own arguments go to Qt.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "tidbin-bench-paint: no screen\n");
        return 1;
    }
    if (region.isNull()) {
        const QRect all = screen->geometry();
        region = QRect(all.right() + 1 - 320, all.top(), 320, 48);
    }
    const auto grab = [&] {
        return screen->grabWindow(0, region.x(), region.y(), region.width(), region.height())
            .toImage();
    };

    const QImage before = grab();
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        ::execvp(program[0], program);
        std::perror(program[0]);
        ::_exit(127);
    }

    // Each change of the region's look, with the time of the grab that first showed it.
    QImage last = before;
    Clock::time_point lastChange = start;
    int changes = 0;
    const auto settle = std::chrono::milliseconds(settleMs);
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    bool settled = false;
    while (Clock::now() - start < timeout) {
        const Clock::time_point at = Clock::now();
        QImage look = grab();
        if (look != last) {
            last = std::move(look);
            lastChange = at;
            ++changes;
        } else if (changes > 0 && at - lastChange >= settle) {
            settled = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop(pid);

    if (changes == 0) {
        std::fprintf(stderr, "tidbin-bench-paint: nothing changed in %dx%d+%d+%d\n", region.width(),
                     region.height(), region.x(), region.y());
        return 1;
    }
    if (!settled) {
        std::fprintf(stderr, "tidbin-bench-paint: the region still changed after %d ms\n",
                     timeoutMs);
        return 1;
    }
    std::printf("%.3f %d %d\n", seconds(lastChange - start), differingPixels(before, last),
                changes);
    return 0;
}
