/*
 * Builds the main window's menu bar and tool bar, and keeps each command's enabled and checked
 * state in step with the document. The constructor creates every item through Add, which also
 * records it so that Action can find it by text. Most items call CMainFrame handlers, but the auto
 * file size, auto file name, grid and range mark items write document fields directly. Update sets
 * check marks and enabling from the document alone. It runs at the end of construction, whenever a
 * menu is about to show, and after the items that write the document. The tool bar holds the same
 * QAction objects, so its buttons follow that state.
 */
#include "main_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "document/veld_doc.h"
#include "info_dialogs.h"
#include "main_frame.h"
#include "view/colour_tables.h"
#include "view_overlays.h"

namespace korvane {

CMainMenus::CMainMenus(CMainFrame& frame, CVeldDoc& doc) : m_frame(frame), m_doc(doc) {
    QMenuBar* bar = frame.menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    m_realTime = Add(file, QStringLiteral("Real Time"));
    m_playback = Add(file, QStringLiteral("File Playback..."));
    file->addSeparator();
    m_record = Add(file, QStringLiteral("Record ( .KVF Format)"));
    m_stopRecord = Add(file, QStringLiteral("Stop Recording..."));
    // Recordings are split into files of at most the chosen size.
    QMenu* autoSize = file->addMenu(QStringLiteral("Auto File Size"));
    m_autoSize = Add(autoSize, QStringLiteral("Enable"));
    m_autoSize->setCheckable(true);
    QObject::connect(m_autoSize, &QAction::triggered, &frame, [this] {
        // Enable switches between off and 1 GB: a size of 0 becomes 1, and any size, e.g. 3,
        // becomes 0. Turning it on again therefore gives 1 GB, not the size chosen before.
        m_doc.m_autoFileSizeGB = m_doc.m_autoFileSizeGB == 0 ? 1 : 0;
        Update();
    });
    autoSize->addSeparator();
    // The item's position is the size: the third item stores 3. Update checks item i when the size
    // equals i + 1.
    for (int gb = 1; gb <= 4; ++gb) {
        QAction* a = Add(autoSize, QStringLiteral("%1 GBytes").arg(gb));
        a->setCheckable(true);
        QObject::connect(a, &QAction::triggered, &frame, [this, gb] {
            m_doc.m_autoFileSizeGB = gb;
            Update();
        });
        m_autoSizes.push_back(a);
    }
    m_autoName = Add(file, QStringLiteral("Auto File Name"));
    m_autoName->setCheckable(true);
    QObject::connect(m_autoName, &QAction::triggered, &frame, [this] {
        // Stored as 0 or 1. Any nonzero value counts as on here and in Update.
        m_doc.m_autoFileName = m_doc.m_autoFileName ? 0 : 1;
        Update();
    });
    file->addSeparator();
    QAction* saveScreen = Add(file, QStringLiteral("Save Screen"));
    file->addSeparator();
    QAction* exit = Add(file, QStringLiteral("E&xit"));
    QObject::connect(m_realTime, &QAction::triggered, &frame, [&frame] { frame.OnRealTime(); });
    QObject::connect(m_playback, &QAction::triggered, &frame,
                     [&frame] { frame.OnFilePlayback(); });
    QObject::connect(m_record, &QAction::triggered, &frame, [&frame] { frame.OnRecord(); });
    QObject::connect(m_stopRecord, &QAction::triggered, &frame,
                     [&frame] { frame.OnStopRecording(); });
    QObject::connect(saveScreen, &QAction::triggered, &frame, [&frame] { frame.OnSaveScreen(); });
    QObject::connect(exit, &QAction::triggered, &frame, [&frame] { frame.close(); });

    QMenu* display = bar->addMenu(QStringLiteral("&Display"));
    m_hold = Add(display, QStringLiteral("&Hold"));
    m_hold->setCheckable(true);
    // H and Z work wherever the focus is in the main window, in either case.
    m_hold->setShortcuts({QKeySequence(Qt::Key_H), QKeySequence(Qt::SHIFT | Qt::Key_H)});
    m_hold->setShortcutContext(Qt::WindowShortcut);
    m_zoomStep = Add(display, QStringLiteral("Zoom"));
    m_zoomStep->setShortcuts({QKeySequence(Qt::Key_Z), QKeySequence(Qt::SHIFT | Qt::Key_Z)});
    m_zoomStep->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(m_hold, &QAction::triggered, &frame, [&frame] { frame.OnHold(); });
    QObject::connect(m_zoomStep, &QAction::triggered, &frame, [&frame] { frame.OnZoomStep(); });
    m_measure = Add(display, QStringLiteral("Measure"));
    m_measure->setCheckable(true);
    QObject::connect(m_measure, &QAction::triggered, &frame, [&frame] { frame.OnMeasure(); });
    display->addSeparator();
    m_sysInfo = Add(display, QStringLiteral("Sonar Information..."));
    m_diagnostics = Add(display, QStringLiteral("Diagnostics"));
    // The windows keep their commands' check marks themselves.
    if (CInfoWindows* info = frame.InfoWindows()) info->BindActions(m_sysInfo, m_diagnostics);
    display->addSeparator();
    m_meters = Add(display, QStringLiteral("Meters"));
    m_feet = Add(display, QStringLiteral("Feet"));
    // Units 0 is metres and 1 is feet, the same values Update compares m_doc.m_units with.
    QObject::connect(m_meters, &QAction::triggered, &frame, [&frame] { frame.OnUnits(0); });
    QObject::connect(m_feet, &QAction::triggered, &frame, [&frame] { frame.OnUnits(1); });
    QMenu* colours = display->addMenu(QStringLiteral("ColorTable"));
    // The index passed to OnColorTable is the item's position in COLOR_TABLE_NAMES. Update checks
    // the item whose position equals m_doc.m_colorTable.
    for (int i = 0; i < kColourTableCount; ++i) {
        QAction* a = Add(colours, QString::fromLatin1(COLOR_TABLE_NAMES[size_t(i)]));
        QObject::connect(a, &QAction::triggered, &frame, [&frame, i] { frame.OnColorTable(i); });
        m_colourTables.push_back(a);
    }
    QMenu* mode = display->addMenu(QStringLiteral("Mode"));
    m_polar = Add(mode, QStringLiteral("Polar"));
    m_beamTest = Add(mode, QStringLiteral("Beam Test"));
    // Mode 0 is polar and 1 is beam test. Update disables the grid items whenever the mode is not
    // 0.
    QObject::connect(m_polar, &QAction::triggered, &frame, [&frame] { frame.OnBeamTestMode(0); });
    QObject::connect(m_beamTest, &QAction::triggered, &frame,
                     [&frame] { frame.OnBeamTestMode(1); });
    QMenu* grid = display->addMenu(QStringLiteral("Grid"));
    for (int i = 0; i < 3; ++i) {
        static constexpr const char* kGrids[] = {"None", "Polar", "Rectangular"};
        QAction* a = Add(grid, QString::fromLatin1(kGrids[i]));
        a->setCheckable(true);
        // This calls UpdateViews, not Update. A click's own toggle of the check mark stands until
        // the next menu opening resets the marks from m_showGrid.
        QObject::connect(a, &QAction::triggered, &frame, [this, &frame, i] {
            m_doc.m_showGrid = i;
            frame.UpdateViews();
        });
        m_grids.push_back(a);
    }
    m_rangeMark = Add(display, QStringLiteral("Display Range Mark"));
    m_rangeMark->setCheckable(true);
    QObject::connect(m_rangeMark, &QAction::triggered, &frame, [this, &frame] {
        m_doc.m_rangeMark = m_doc.m_rangeMark ? 0 : 1;
        frame.UpdateViews();
    });
    // These items are not in an exclusive group. Only one shows checked because Update checks just
    // the item matching the document's value.
    for (QAction* a : {m_meters, m_feet, m_polar, m_beamTest}) a->setCheckable(true);
    for (QAction* a : m_colourTables) a->setCheckable(true);

    QMenu* video = bar->addMenu(QStringLiteral("&Video"));
    QAction* openVideo = Add(video, QStringLiteral("Open Video Window"));
    QObject::connect(openVideo, &QAction::triggered, &frame,
                     [&frame] { frame.OnOpenVideoWindow(); });

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    QAction* places = Add(window, QStringLiteral("Put windows to original places"));
    QObject::connect(places, &QAction::triggered, &frame, [&frame] { frame.OnOriginalPlaces(); });
    // The status bar (link state, ping rate, processing time) starts hidden; the operator
    // may show it.
    m_statusBar = Add(window, QStringLiteral("Status Bar"));
    m_statusBar->setCheckable(true);
    QObject::connect(m_statusBar, &QAction::triggered, &frame,
                     [&frame](bool on) { frame.statusBar()->setVisible(on); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* about = Add(help, QStringLiteral("&About Korvane..."));
    QObject::connect(about, &QAction::triggered, &frame, [&frame] { frame.OnAbout(); });

    // Every menu and submenu reruns Update as it opens, so states the core changed since the last
    // opening are shown. Tool bar buttons keep whatever the most recent Update set.
    for (QMenu* menu : {file, autoSize, display, colours, mode, grid, video, window, help}) {
        QObject::connect(menu, &QMenu::aboutToShow, &frame, [this] { Update(); });
    }

    // The tool bar: the commands used most, as text buttons.
    QToolBar* tools = frame.ToolBar();
    // These are the menu's own QAction objects, so enabling, check marks and triggers are shared
    // with the menus.
    for (QAction* a :
         {m_playback, m_record, m_stopRecord, saveScreen, m_hold, m_zoomStep, m_measure}) {
        tools->addAction(a);
    }
    // Sets the initial state before any menu has been opened.
    Update();
}

// The QMenu creates the action and owns it. m_actions keeps creation order, so Action finds the
// earliest item with a given text.
QAction* CMainMenus::Add(QMenu* menu, const QString& text) {
    QAction* a = menu->addAction(text);
    m_actions.push_back(a);
    return a;
}

void CMainMenus::Update() {
    // Run mode 0 is real time. Record is allowed in modes 0 and 1 while no conversion runs; e.g.
    // mode 2, or any converter active, disables it.
    const bool realTime = m_doc.m_runMode == 0;
    const bool converting =
        m_doc.m_xyzConverting != 0 || m_doc.m_b96Converting != 0 || m_doc.m_p96Converting != 0;
    // Record is made checkable only here, and its mark is reset from m_recording each time Update
    // runs.
    m_record->setCheckable(true);
    m_record->setEnabled(m_doc.m_runMode <= 1 && !converting);
    m_record->setChecked(m_doc.m_recording != 0);
    m_autoSize->setChecked(m_doc.m_autoFileSizeGB >= 1);
    for (size_t i = 0; i < m_autoSizes.size(); ++i) {
        // The size items can be chosen only in real time with auto size on; when it is off, all
        // four are greyed.
        m_autoSizes[i]->setEnabled(realTime && m_doc.m_autoFileSizeGB != 0);
        m_autoSizes[i]->setChecked(m_doc.m_autoFileSizeGB == int(i) + 1);
    }
    m_autoName->setEnabled(realTime);
    m_autoName->setChecked(m_doc.m_autoFileName != 0);
    m_hold->setChecked(m_doc.m_holdDisplay != 0);
    m_statusBar->setChecked(m_frame.statusBar()->isVisible());
    // With no overlays, Measure shows unchecked.
    m_measure->setChecked(m_frame.Overlays() && m_frame.Overlays()->MeasureMode());
    m_realTime->setCheckable(true);
    m_realTime->setChecked(realTime);
    m_meters->setChecked(m_doc.m_units == 0);
    m_feet->setChecked(m_doc.m_units == 1);
    m_polar->setChecked(m_doc.m_beamTestMode == 0);
    m_beamTest->setChecked(m_doc.m_beamTestMode == 1);
    // The beam test picture has a grid of its own.
    for (size_t i = 0; i < m_grids.size(); ++i) {
        // A m_showGrid value outside 0 to 2 leaves no grid item checked. Beam test mode greys all
        // three items.
        m_grids[i]->setChecked(int(i) == m_doc.m_showGrid);
        m_grids[i]->setEnabled(m_doc.m_beamTestMode == 0);
    }
    m_rangeMark->setChecked(m_doc.m_rangeMark != 0);
    for (size_t i = 0; i < m_colourTables.size(); ++i) {
        // As with the grids, a table index out of range leaves no item checked.
        m_colourTables[i]->setChecked(int(i) == m_doc.m_colorTable);
    }
}

// A linear search by exact text, mnemonic '&' included: "E&xit" matches, "Exit" does not. When
// texts repeat, the first match wins.
QAction* CMainMenus::Action(const QString& text) const {
    for (QAction* a : m_actions) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

}  // namespace korvane
