#pragma once

#include <QEvent>
#include <QThreadPool>
#include <functional>

// How the store hands work to its pool threads and takes their results back: the one way
// anything crosses between the store's thread and its workers. Internal to the store.
namespace tidbin::BackgroundWork {

// Threads of the pool for discovery, removals and restoring. The store's windows (three
// removals per run) bound the work; this only leaves room for a cancelled scan finishing
// beside a new one and for overlapping delete runs. The measuring pools have exactly a
// scan's window of threads (CleanupStore::measureWindow).
constexpr int poolThreads = 16;

// Qt's thread pool runs a job only after start() has handed it over, and the event loop
// delivers a posted result only after postEvent() has handed it over; Qt orders both with
// its own locks. A ThreadSanitizer build is told of these orders, since the distribution's
// Qt is not built with it; other builds compile nothing here. The receiving side must take
// over before it reads anything the sender wrote, the job's own captures included, so each
// direction has one fixed point to meet at rather than an address kept in the job.
enum class Direction { ToWorker, ToStore };
void handOver(Direction direction);
void takeOver(Direction direction);

// Runs `work` on `pool`; `work` gets copies of everything it needs, never the store.
template <typename Work> void startJob(QThreadPool& pool, Work work) {
    std::function<void()> job = [work = std::move(work)]() mutable {
        takeOver(Direction::ToWorker);
        work();
    };
    handOver(Direction::ToWorker);
    pool.start(std::move(job));
}

// From a pool thread: runs `apply` on `store`'s thread on a later turn of its event loop,
// unless the store is gone by then. The store passes its events to applyResult().
void postResult(QObject* store, std::function<void()> apply);
// On the store's thread: runs `event` when it is a result of postResult and returns true;
// false for any other event.
bool applyResult(QEvent* event);

// Lowers the calling pool thread's priority once, to the counterpart of a utility
// priority: the measuring pool's threads are all meant to run low, so a scan in the
// background does not slow the desktop down. Per-thread nice values are Linux's; elsewhere
// measurements run at the normal priority.
void lowerThreadPriority();

} // namespace tidbin::BackgroundWork
