#pragma once

#include <string>

namespace korvane {

// What the core asks of the application's windows.
class IShell {
public:
    virtual ~IShell() = default;
    virtual void UpdateAllViews() = 0;
    virtual void SetMainTitle(const std::string& title) = 0;
    // Real time has no file to move through: the file bar and status bar go away.
    virtual void HidePlaybackBars() = 0;
    virtual void LayoutWindows() = 0;
    virtual void RefreshRangeBar() = 0;
    // The data format changed: the sonar view rebuilds its pixel map.
    virtual void RebuildGeometry() = 0;
    virtual void RefreshDiagnosticsIfVisible() = 0;
    // After every processed ping: Sonar Information, Diagnostics and the spacing
    // multiplier window follow it, each only while it is shown.
    virtual void RefreshInfoWindows() {}
};

}  // namespace korvane
