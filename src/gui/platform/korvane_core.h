#pragma once

#include <memory>

#include "document/veld_doc.h"
#include "qt_clock.h"
#include "qt_stream_socket.h"
#include "qt_timers.h"

namespace korvane {

// The document wired to the Qt platform: timers, the head's socket and the clock, plus
// the shell the caller supplies (the main window, or a headless one). Needs a running
// QCoreApplication event loop and lives on its thread.
class KorvaneCore {
  public:
    explicit KorvaneCore(IShell& shell);
    ~KorvaneCore();
    KorvaneCore(const KorvaneCore&) = delete;
    KorvaneCore& operator=(const KorvaneCore&) = delete;

    CVeldDoc& Doc() { return *m_doc; }
    const CVeldDoc& Doc() const { return *m_doc; }
    const QtStreamSocket& HeadSocket() const { return m_socket; }
    const QtTimers& Timers() const { return m_timers; }

    // The Real Time command: real-time mode, display not held, connect to the head.
    void StartRealTime();
    // Closes the document once (timers, settings, link, inputs, files); later calls do
    // nothing, so every way out of the program may call it.
    void Close();
    bool IsClosed() const { return m_closed; }

  private:
    QtTimers m_timers;
    QtStreamSocket m_socket;
    QtClock m_clock;
    Platform m_platform;
    // Last, so it goes first: the document detaches from the socket as it ends.
    std::unique_ptr<CVeldDoc> m_doc;
    bool m_closed = false;
};

}  // namespace korvane
