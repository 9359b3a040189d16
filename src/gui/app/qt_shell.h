#pragma once

#include "main_frame.h"
#include "platform/shell.h"
#include "refresh_throttle.h"

namespace korvane {

class CVeldDoc;

// The core's view of the windows. View updates come after every ping; they are
// coalesced into at most about 30 repaints a second (every ping is still processed, only
// the picture of the latest is shown). The link changes state without asking for a view
// update (a head that goes away), so the window also looks again twice a second.
class QtShell final : public IShell {
  public:
    static constexpr int kMinRepaintIntervalMs = 33;
    static constexpr int kIdleRefreshMs = 500;

    explicit QtShell(CMainFrame& frame);

    // The document whose state the window shows; set once both exist.
    void Attach(const CVeldDoc& doc) { m_doc = &doc; }

    void UpdateAllViews() override;
    void SetMainTitle(const std::string& title) override;
    void HidePlaybackBars() override { m_frame.HidePlaybackBars(); }
    void LayoutWindows() override { m_frame.LayoutWindows(); }
    void RefreshRangeBar() override { m_frame.RefreshRangeBar(); }
    void RebuildGeometry() override { m_frame.RebuildGeometry(); }
    void RefreshDiagnosticsIfVisible() override { m_frame.RefreshDiagnosticsIfVisible(); }
    // After every processed ping.
    void RefreshInfoWindows() override;

    long Repaints() const { return m_throttle.Refreshes(); }

  private:
    void Repaint();

    CMainFrame& m_frame;
    const CVeldDoc* m_doc = nullptr;
    RefreshThrottle m_throttle;
    QTimer m_idleRefresh;
};

}  // namespace korvane
