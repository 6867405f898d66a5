#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace tidbin {

// SIGTERM (a logout, a service manager, `kill`) and SIGINT (Ctrl-C) as a Qt signal, so that
// a front end ends the way its Quit does, its removals finished or stopped and its state
// saved, instead of dying wherever the signal finds it. The handler only writes the signal's
// number to a pipe that the event loop of the object's thread reads. Each handler fires once:
// a second SIGTERM or SIGINT, while the first is being handled, takes the default action.
//
// One object per process at a time; make it on the main thread, after the application object.
// Its destruction restores the default actions.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The last signal received, 0 when none.
    int last() const { return last_; }

signals:
    // SIGTERM or SIGINT arrived; on the object's thread, on a turn of its event loop.
    void received(int signal);

private:
    void read();

    QSocketNotifier* notifier_ = nullptr;
    int last_ = 0;
};

} // namespace tidbin
