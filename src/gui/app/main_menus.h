#pragma once

#include <QString>
#include <vector>

class QAction;
class QMenu;

namespace korvane {

class CMainFrame;
class CVeldDoc;

// The menus of the main window and the tool bar's buttons, with their enable and check
// rules, which are applied whenever a menu opens or the document changes. Only commands
// that work are listed.
class CMainMenus {
  public:
    CMainMenus(CMainFrame& frame, CVeldDoc& doc);

    // Enables and checks every item by the document's state.
    void Update();
    // The item whose text (mnemonic markers included) is `text`; null when none.
    QAction* Action(const QString& text) const;
    QAction* Record() const { return m_record; }
    QAction* StopRecord() const { return m_stopRecord; }
    QAction* AutoFileSize() const { return m_autoSize; }
    // The "1 GBytes" .. "4 GBytes" items, in that order.
    const std::vector<QAction*>& AutoFileSizes() const { return m_autoSizes; }
    QAction* AutoFileName() const { return m_autoName; }
    QAction* Hold() const { return m_hold; }
    QAction* ZoomStep() const { return m_zoomStep; }
    QAction* Measure() const { return m_measure; }
    QAction* SonarInformation() const { return m_sysInfo; }
    QAction* Diagnostics() const { return m_diagnostics; }
    // Grid None, Polar, Rectangular (0 to 2), and "Display Range Mark".
    QAction* Grid(int kind) const { return m_grids.at(size_t(kind)); }
    QAction* RangeMark() const { return m_rangeMark; }
    QAction* StatusBar() const { return m_statusBar; }

  private:
    QAction* Add(QMenu* menu, const QString& text);

    CMainFrame& m_frame;
    CVeldDoc& m_doc;
    std::vector<QAction*> m_actions;
    QAction* m_realTime = nullptr;
    QAction* m_playback = nullptr;
    QAction* m_record = nullptr;
    QAction* m_stopRecord = nullptr;
    QAction* m_autoSize = nullptr;
    std::vector<QAction*> m_autoSizes;
    QAction* m_autoName = nullptr;
    QAction* m_hold = nullptr;
    QAction* m_zoomStep = nullptr;
    QAction* m_measure = nullptr;
    QAction* m_rangeMark = nullptr;
    QAction* m_statusBar = nullptr;
    std::vector<QAction*> m_grids;  // None, Polar, Rectangular
    QAction* m_sysInfo = nullptr;
    QAction* m_diagnostics = nullptr;
    QAction* m_meters = nullptr;
    QAction* m_feet = nullptr;
    QAction* m_polar = nullptr;
    QAction* m_beamTest = nullptr;
    std::vector<QAction*> m_colourTables;
};

}  // namespace korvane
