#pragma once

#include <functional>
#include <string>

#include "platform/shell.h"

namespace korvane {

// A shell without windows, for running the core where there is no screen (integration
// tests, benchmarks, tools): it remembers the title and counts view updates.
class HeadlessShell final : public IShell {
  public:
    void UpdateAllViews() override {
        ++m_viewUpdates;
        if (m_onViewUpdate) m_onViewUpdate();
    }
    void SetMainTitle(const std::string& title) override { m_title = title; }
    void HidePlaybackBars() override {}
    void LayoutWindows() override {}
    void RefreshRangeBar() override {}
    void RebuildGeometry() override {}
    void RefreshDiagnosticsIfVisible() override {}

    const std::string& Title() const { return m_title; }
    long ViewUpdates() const { return m_viewUpdates; }
    // Called after every view update, on the UI thread.
    void SetOnViewUpdate(std::function<void()> callback) { m_onViewUpdate = std::move(callback); }

  private:
    std::string m_title;
    long m_viewUpdates = 0;
    std::function<void()> m_onViewUpdate;
};

}  // namespace korvane
