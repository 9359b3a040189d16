#pragma once

#include "main_window.h"
#include "platform/shell.h"
#include "refresh_throttle.h"

namespace korvane {

class CVeldDoc;

// The core's view of the windows. View updates come after every ping; they are
// coalesced into at most about 30 repaints a second. The link changes state without
// asking for a view update (a head that goes away), so the window also looks again
// twice a second.
class QtShell final : public IShell {
  public:
    static constexpr int kMinRepaintIntervalMs = 33;
    static constexpr int kIdleRefreshMs = 500;

    explicit QtShell(MainWindow& window);

    // The document whose state the window shows; set once both exist.
    void Attach(const CVeldDoc& doc) { m_doc = &doc; }

    void UpdateAllViews() override;
    void SetMainTitle(const std::string& title) override;
    // The file bar, the status bar, the range bar, the sonar view and the diagnostics
    // window are not part of the window yet: there is nothing to hide, lay out,
    // refresh or rebuild.
    void HidePlaybackBars() override {}
    void LayoutWindows() override {}
    void RefreshRangeBar() override {}
    void RebuildGeometry() override {}
    void RefreshDiagnosticsIfVisible() override {}

    long Repaints() const { return m_throttle.Refreshes(); }

  private:
    void Repaint();

    MainWindow& m_window;
    const CVeldDoc* m_doc = nullptr;
    RefreshThrottle m_throttle;
    QTimer m_idleRefresh;
};

}  // namespace korvane
