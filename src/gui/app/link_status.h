#pragma once

#include <QString>

#include "document/veld_doc.h"

namespace korvane {

// What the main window shows of the link until the sonar view exists.
struct LinkStatusText {
    QString state;  // Closed, Connecting, Linked or Dead
    QString head;   // address:port
    QString pings;  // complete pings received
    QString rate;   // pings per second, or "-" while there is none to show
    QString processing;  // time the last ping took in the pipeline, or "-"
};

LinkStatusText MakeLinkStatus(const CVeldDoc& doc);

}  // namespace korvane
