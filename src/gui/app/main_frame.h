#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "link_status.h"

class QLabel;
class QToolBar;

namespace korvane {

class CFileBar;
class CInfoWindows;
class CViewOverlays;
class IAlarmPlayer;
class CMainMenus;
class CRangeBar;
class CScreenSaver;
class CVeldDoc;
class CVeldView;
class IPrompts;

// The frame of the sonar view: no caption and no border, so the view fills the main
// window's client area.
class CChildFrame final : public QWidget {
  public:
    CChildFrame(CVeldDoc& doc, QWidget* parent);
    CVeldView& View() { return *m_view; }

  private:
    CVeldView* m_view;
};

// The main window: menus, tool bar, range bar, file bar (shown while a file plays), status
// bar (hidden at start) and the sonar view's frame in the client area.
class CMainFrame final : public QMainWindow {
  public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creates the sonar view's frame and the bars' controls for the document; until then
    // the window is an empty frame.
    void AttachDocument(CVeldDoc& doc, IPrompts& prompts);

    // Called when the window is closed, before it goes.
    void SetOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // The link's state in the status bar.
    void ShowLinkStatus(const LinkStatusText& status);

    // What the core asks of the windows.
    void LayoutWindows();
    void RefreshRangeBar();
    void HidePlaybackBars();
    void RebuildGeometry();
    void UpdateViews();

    // Commands.
    void OnRealTime();
    void OnFilePlayback();
    void OnRecord();
    void OnStopRecording();
    void OnSaveScreen();
    void OnHold();
    void OnZoomStep();
    void OnColorTable(int index);
    void OnUnits(int units);
    void OnBeamTestMode(int mode);
    void OnAbout();
    void OnOriginalPlaces();
    void OnOpenVideoWindow();
    void OnMeasure();
    // After a ping: the visible information windows show its values.
    void RefreshInfoWindows();
    void RefreshDiagnosticsIfVisible();
    void OpenDroppedFile(const QString& path);

    // The About box is modal; a test puts something in its place.
    void SetAboutBox(std::function<void()> aboutBox) { m_aboutBox = std::move(aboutBox); }

    CChildFrame* ChildFrame() const { return m_child; }
    CVeldView* View() const;
    CRangeBar* RangeBar() const { return m_rangeBar; }
    CFileBar* FileBar() const { return m_fileBar; }
    QToolBar* FileBarHolder() const { return m_fileBarHolder; }
    QToolBar* RangeBarHolder() const { return m_rangeBarHolder; }
    QToolBar* ToolBar() const { return m_toolBar; }
    CScreenSaver* ScreenSaver() const { return m_screenSaver.get(); }
    CMainMenus* Menus() const { return m_menus.get(); }
    CViewOverlays* Overlays() const { return m_overlays.get(); }
    CInfoWindows* InfoWindows() const { return m_infoWindows.get(); }
    // The alarm sound; a test puts a counter in its place before the document attaches.
    void SetAlarmPlayer(std::unique_ptr<IAlarmPlayer> player);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    CVeldDoc* m_doc = nullptr;
    IPrompts* m_prompts = nullptr;
    QWidget* m_client;
    CChildFrame* m_child = nullptr;
    QToolBar* m_toolBar;
    QToolBar* m_rangeBarHolder;
    QToolBar* m_fileBarHolder;
    CRangeBar* m_rangeBar = nullptr;
    CFileBar* m_fileBar = nullptr;
    QLabel* m_state;
    QLabel* m_head;
    QLabel* m_pings;
    QLabel* m_rate;
    QLabel* m_processing;
    std::unique_ptr<CScreenSaver> m_screenSaver;
    std::unique_ptr<CMainMenus> m_menus;
    std::unique_ptr<IAlarmPlayer> m_alarm;
    std::unique_ptr<CViewOverlays> m_overlays;
    std::unique_ptr<CInfoWindows> m_infoWindows;
    std::function<void()> m_onClose;
    std::function<void()> m_aboutBox;
};

}  // namespace korvane
