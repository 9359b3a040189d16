#include "window_placement.h"

#include <QWidget>
#include <algorithm>

namespace korvane {

QWidget* MainWindowPlacement::Window(PlacedWindow w) const {
    switch (w) {
        case PlacedWindow::Main: return &m_main;
        case PlacedWindow::Diagnostics: return m_diagnostics;
        case PlacedWindow::SonarInfo: return m_sysInfo;
        default: return nullptr;
    }
}

// Rectangles are outer (frame included), right and bottom one past the last pixel.
std::optional<WindowRect> MainWindowPlacement::ScreenRect(PlacedWindow w) {
    QWidget* window = Window(w);
    if (!window) return std::nullopt;
    const QRect frame = window->frameGeometry();
    return WindowRect{frame.left(), frame.top(), frame.left() + frame.width(),
                      frame.top() + frame.height()};
}

void MainWindowPlacement::Place(PlacedWindow w, const WindowRect& r) {
    if (w != PlacedWindow::Main) {
        // The other windows keep their own size.
        if (QWidget* window = Window(w)) window->move(r.left, r.top);
        return;
    }
    // The frame's own size is known only once the window manager has framed it.
    const QSize decoration = m_main.frameGeometry().size() - m_main.size();
    const int width = std::max(1, r.right - r.left - decoration.width());
    const int height = std::max(1, r.bottom - r.top - decoration.height());
    m_main.move(r.left, r.top);
    m_main.resize(width, height);
}

void MainWindowPlacement::Show(PlacedWindow w, bool visible) {
    if (QWidget* window = Window(w)) window->setVisible(visible);
}

}  // namespace korvane
