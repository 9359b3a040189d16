#pragma once

#include <optional>

namespace korvane {

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

// The windows whose places the settings file keeps.
enum class PlacedWindow { Main, FileBar, Frequency, Diagnostics, SonarInfo, ProfileRange };

// Where the windows are on screen, for the settings file.
class IWindowPlacement {
public:
    virtual ~IWindowPlacement() = default;
    // The window's screen rectangle, or nothing when the window does not exist. For the
    // file bar: its rectangle less 2 on left and right and less the menu bar height on
    // top and bottom.
    virtual std::optional<WindowRect> ScreenRect(PlacedWindow w) = 0;
    // Main window: moved and sized to the rectangle. Others: moved to its top-left
    // corner, keeping their own size. Nothing happens to a window that does not exist.
    virtual void Place(PlacedWindow w, const WindowRect& r) = 0;
    virtual void Show(PlacedWindow w, bool visible) = 0;
};

}  // namespace korvane
