#include "app/store/BackgroundWork.h"

#include <QCoreApplication>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tidbin::BackgroundWork {

namespace {

// The nice value of measurements.
constexpr int measureNice = 10;

// A result of a pool thread on its way to the store's thread. The event owns the work: the
// pool thread lets go of it when it posts, and the store's thread runs and destroys it.
class ResultEvent : public QEvent {
public:
    ResultEvent(QObject* store, std::function<void()> apply)
        : QEvent(type())
        , store_(store)
        , apply_(std::move(apply)) {}
    // Also when the store goes away before the event is delivered.
    ~ResultEvent() override { takeOver(store_); }

    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    void apply() {
        takeOver(store_);
        apply_();
    }

private:
    QObject* store_;
    std::function<void()> apply_;
};

} // namespace

void handOver([[maybe_unused]] void* to) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(to);
#endif
}

void takeOver([[maybe_unused]] void* from) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(from);
#endif
}

void postResult(QObject* store, std::function<void()> apply) {
    auto* event = new ResultEvent(store, std::move(apply));
    handOver(store);
    QCoreApplication::postEvent(store, event);
}

bool applyResult(QEvent* event) {
    if (event->type() != ResultEvent::type()) return false;
    static_cast<ResultEvent*>(event)->apply();
    return true;
}

void lowerThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
#ifdef __linux__
    ::setpriority(PRIO_PROCESS, ::gettid(), measureNice);
#endif
}

} // namespace tidbin::BackgroundWork
