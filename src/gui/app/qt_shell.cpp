/*
 * Passes the core's requests to the main frame. View updates, and a timer request every 500 ms,
 * all go through the RefreshThrottle, so Repaint runs at most about every 33 ms.
 */
#include "qt_shell.h"

#include "document/veld_doc.h"

namespace korvane {

QtShell::QtShell(CMainFrame& frame)
    : m_frame(frame), m_throttle(kMinRepaintIntervalMs, [this] { Repaint(); }) {
    QObject::connect(&m_idleRefresh, &QTimer::timeout, &m_throttle, &RefreshThrottle::Request);
    m_idleRefresh.start(kIdleRefreshMs);
}

void QtShell::UpdateAllViews() { m_throttle.Request(); }

void QtShell::RefreshInfoWindows() { m_frame.RefreshInfoWindows(); }

void QtShell::SetMainTitle(const std::string& title) {
    m_frame.setWindowTitle(QString::fromStdString(title));
}

void QtShell::Repaint() {
    // Before Attach there is no document; the views are still updated but the link status is left
    // as it was.
    if (m_doc) m_frame.ShowLinkStatus(MakeLinkStatus(*m_doc));
    m_frame.UpdateViews();
}

}  // namespace korvane
