#pragma once

#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/stream_socket.h"
#include "platform/timers.h"

namespace korvane {

// The outside world as the document sees it. The Qt front end fills it with real
// services; tests fill it with fakes.
struct Platform {
    ITimers& timers;
    IStreamSocket& headSocket;
    IClock& clock;
    IShell& shell;
};

}  // namespace korvane
