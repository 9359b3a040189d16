#pragma once

#include <QMainWindow>
#include <functional>

#include "link_status.h"

class QLabel;

namespace korvane {

// The program's main window. Until the sonar view exists its centre shows the state of
// the link to the head.
class MainWindow final : public QMainWindow {
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    void ShowLinkStatus(const LinkStatusText& status);
    // Called when the window is closed, before it goes.
    void SetOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* m_state;
    QLabel* m_head;
    QLabel* m_pings;
    QLabel* m_rate;
    std::function<void()> m_onClose;
};

}  // namespace korvane
