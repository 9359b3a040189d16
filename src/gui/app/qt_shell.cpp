#include "qt_shell.h"

#include "document/veld_doc.h"

namespace korvane {

QtShell::QtShell(MainWindow& window)
    : m_window(window), m_throttle(kMinRepaintIntervalMs, [this] { Repaint(); }) {
    QObject::connect(&m_idleRefresh, &QTimer::timeout, &m_throttle, &RefreshThrottle::Request);
    m_idleRefresh.start(kIdleRefreshMs);
}

void QtShell::UpdateAllViews() {
    m_throttle.Request();
}

void QtShell::SetMainTitle(const std::string& title) {
    m_window.setWindowTitle(QString::fromStdString(title));
}

void QtShell::Repaint() {
    if (m_doc) m_window.ShowLinkStatus(MakeLinkStatus(*m_doc));
}

}  // namespace korvane
