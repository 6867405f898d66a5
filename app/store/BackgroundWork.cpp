// How work crosses between the store's thread and its pool threads, in one file so that a
// reader finds every crossing here: a job goes out by value through startJob(), its result
// comes back as a posted event that owns it (ResultEvent), and the measuring threads lower
// their own priority once. The release/acquire pairs below are for ThreadSanitizer alone,
// which cannot see the hand-offs inside the distribution's Qt (its locks are futexes); they
// compile to nothing elsewhere.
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
    explicit ResultEvent(std::function<void()> apply)
        : QEvent(type())
        , apply_(std::move(apply)) {}
    // Also when the store goes away before the event is delivered.
    ~ResultEvent() override { takeOver(Direction::ToStore); }

    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    void apply() {
        takeOver(Direction::ToStore);
        apply_();
    }

private:
    std::function<void()> apply_;
};

} // namespace

#if defined(__SANITIZE_THREAD__)
namespace {
char toWorker, toStore;
void* meetingPoint(Direction direction) {
    return direction == Direction::ToWorker ? &toWorker : &toStore;
}
} // namespace
#endif

void handOver([[maybe_unused]] Direction direction) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(meetingPoint(direction));
#endif
}

void takeOver([[maybe_unused]] Direction direction) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(meetingPoint(direction));
#endif
}

void postResult(QObject* store, std::function<void()> apply) {
    auto* event = new ResultEvent(std::move(apply));
    handOver(Direction::ToStore);
    QCoreApplication::postEvent(store, event);
}

bool applyResult(QEvent* event) {
    // Before the event is read at all: a result's fields were written by the pool thread.
    takeOver(Direction::ToStore);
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
