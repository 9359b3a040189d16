#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace korvane {

// Turns termination signals into a call on the UI thread. The signal handler only
// writes the signal's number into a pipe; the event loop reads it and calls back, so
// the program closes the same way as when its window is closed. One instance at a time.
class SignalWatcher final : public QObject {
  public:
    using Callback = std::function<void(int signalNumber)>;

    SignalWatcher(std::initializer_list<int> signalNumbers, Callback callback,
                  QObject* parent = nullptr);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    bool IsWatching() const { return m_notifier != nullptr; }

  private:
    void Drain();

    std::vector<int> m_signals;
    Callback m_callback;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace korvane
