#pragma once

#include "platform/windows.h"

class QWidget;

namespace korvane {

// Where the settings file finds and puts the program's windows. Of the windows it
// knows, only the main window exists so far; the others are reported absent and left
// alone until they are built.
class MainWindowPlacement final : public IWindowPlacement {
  public:
    explicit MainWindowPlacement(QWidget& mainWindow) : m_main(mainWindow) {}

    std::optional<WindowRect> ScreenRect(PlacedWindow w) override;
    void Place(PlacedWindow w, const WindowRect& r) override;
    void Show(PlacedWindow w, bool visible) override;

  private:
    QWidget& m_main;
};

}  // namespace korvane
