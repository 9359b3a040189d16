/*
 * Turns the listed signals into calls on the event loop's thread: the handler writes each signal's
 * number as one byte into a non-blocking pipe, and a socket notifier on the pipe's read end runs
 * Drain, which passes every byte to the callback. The pipe is process-wide, so only the first
 * watcher installs handlers; the destructor restores the default actions and closes the pipe.
 */
#include "signal_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace korvane {

namespace {

// The pipe between the handler and the event loop; -1 while no watcher exists.
int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int signalNumber) {
    // The write can change errno, and the interrupted code may be about to read it, so it is put
    // back afterwards.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalWatcher::SignalWatcher(std::initializer_list<int> signalNumbers, Callback callback,
                             QObject* parent)
    : QObject(parent), m_signals(signalNumbers), m_callback(std::move(callback)) {
    // A second watcher keeps a null notifier, so IsWatching is false and its destructor touches
    // nothing.
    if (g_pipe[0] != -1) return;  // another watcher owns the signals
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::Drain);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Slow system calls interrupted by these signals restart instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : m_signals) ::sigaction(s, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    if (!m_notifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : m_signals) ::sigaction(s, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatcher::Drain() {
    unsigned char bytes[16];
    ssize_t n;
    // Reads until the non-blocking pipe is empty, so several signals that arrived before one
    // notification all reach the callback.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (m_callback) m_callback(bytes[i]);
        }
    }
}

}  // namespace korvane
