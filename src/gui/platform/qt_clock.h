#pragma once

#include <QElapsedTimer>

#include "platform/clock.h"

namespace korvane {

// Millisecond ticks from a monotonic clock started with the program, and the local time.
class QtClock final : public IClock {
  public:
    QtClock();
    uint32_t TickCount() override;
    LocalTime Now() override;

  private:
    QElapsedTimer m_elapsed;
};

}  // namespace korvane
