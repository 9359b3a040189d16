#pragma once

#include "platform/windows.h"

class QWidget;

namespace korvane {

// Where the settings file finds and puts the program's windows: the main window and the
// two information windows. The others are reported absent and left alone until they are
// built.
class MainWindowPlacement final : public IWindowPlacement {
  public:
    explicit MainWindowPlacement(QWidget& mainWindow) : m_main(mainWindow) {}
    // The information windows, once the document has made them.
    void SetInfoWindows(QWidget* diagnostics, QWidget* sysInfo) {
        m_diagnostics = diagnostics;
        m_sysInfo = sysInfo;
    }

    std::optional<WindowRect> ScreenRect(PlacedWindow w) override;
    void Place(PlacedWindow w, const WindowRect& r) override;
    void Show(PlacedWindow w, bool visible) override;

  private:
    QWidget* Window(PlacedWindow w) const;

    QWidget& m_main;
    QWidget* m_diagnostics = nullptr;
    QWidget* m_sysInfo = nullptr;
};

}  // namespace korvane
