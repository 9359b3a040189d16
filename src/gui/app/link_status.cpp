/*
 * Turns the document's link state, head address, ping count and timings into the texts of the
 * status bar panes. The rate and processing time are shown only while the link is Linked and the
 * loop time is positive; otherwise they show "-".
 */
#include "link_status.h"

namespace korvane {

namespace {

QString StateName(CSonarLink::State state) {
    switch (state) {
        case CSonarLink::State::Closed:
            return QStringLiteral("Closed");
        case CSonarLink::State::Connecting:
            return QStringLiteral("Connecting");
        case CSonarLink::State::Linked:
            return QStringLiteral("Linked");
        case CSonarLink::State::Dead:
            return QStringLiteral("Dead");
    }
    // Reached only for a value outside the four named states, which gives an empty name.
    return {};
}

}  // namespace

LinkStatusText MakeLinkStatus(const CVeldDoc& doc) {
    LinkStatusText text;
    const CSonarLink::State state = doc.m_link.LinkState();
    text.state = StateName(state);
    text.head =
        QStringLiteral("%1:%2").arg(QString::fromStdString(doc.m_ipAddress)).arg(doc.m_headPort);
    text.pings = QString::number(doc.m_link.PingsReceived());
    // m_loopTime is the mean time between the last pings; it means nothing once the
    // pings have stopped coming.
    if (state == CSonarLink::State::Linked && doc.m_loopTime > 0.0) {
        // 1000 divided by the loop time makes it milliseconds per ping: 250 gives "4.0 pings/s".
        text.rate = QStringLiteral("%1 pings/s").arg(1000.0 / doc.m_loopTime, 0, 'f', 1);
        text.processing = QStringLiteral("%1 ms/ping").arg(doc.m_pingProcessMs, 0, 'f', 2);
    } else {
        text.rate = QStringLiteral("-");
        text.processing = QStringLiteral("-");
    }
    return text;
}

}  // namespace korvane
