#include "window_placement.h"

#include <QWidget>
#include <algorithm>

namespace korvane {

// Rectangles are outer (frame included), right and bottom one past the last pixel.
std::optional<WindowRect> MainWindowPlacement::ScreenRect(PlacedWindow w) {
    if (w != PlacedWindow::Main) return std::nullopt;
    const QRect frame = m_main.frameGeometry();
    return WindowRect{frame.left(), frame.top(), frame.left() + frame.width(),
                      frame.top() + frame.height()};
}

void MainWindowPlacement::Place(PlacedWindow w, const WindowRect& r) {
    if (w != PlacedWindow::Main) return;
    // The frame's own size is known only once the window manager has framed it.
    const QSize decoration = m_main.frameGeometry().size() - m_main.size();
    const int width = std::max(1, r.right - r.left - decoration.width());
    const int height = std::max(1, r.bottom - r.top - decoration.height());
    m_main.move(r.left, r.top);
    m_main.resize(width, height);
}

void MainWindowPlacement::Show(PlacedWindow w, bool visible) {
    if (w == PlacedWindow::Main) m_main.setVisible(visible);
}

}  // namespace korvane
