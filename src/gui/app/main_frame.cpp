/*
 * Builds the main window and, once a document is attached, wires its parts together. The
 * constructor makes the tool bars, a hidden file bar holder, a hidden status bar of five panes and
 * a black client area. AttachDocument creates the view's frame, the range and file bars, the
 * screen saver, overlays, information windows and menus, and gives the recorder and playback the
 * prompts and the file bar. Most command handlers check that a document or view exists, act on the
 * document, then update the menus, views or range bar.
 */
#include "main_frame.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "alarm_player.h"
#include "bars.h"
#include "document/veld_doc.h"
#include "info_dialogs.h"
#include "main_menus.h"
#include "screen_saver.h"
#include "veld_view.h"
#include "view_overlays.h"

namespace korvane {

namespace {

bool IsRawFile(const QString& path) {
    // Matches by extension only, ignoring case; the file's contents are not looked at here.
    return path.endsWith(QLatin1String(".kvf"), Qt::CaseInsensitive);
}

QLabel* AddPane(QStatusBar* bar, const QString& name) {
    auto* pane = new QLabel(QStringLiteral("-"));
    pane->setObjectName(name);
    // With a stretch factor of 1 each, the five panes share the bar's width equally.
    bar->addWidget(pane, 1);
    return pane;
}

}  // namespace

CChildFrame::CChildFrame(CVeldDoc& doc, QWidget* parent) : QWidget(parent, Qt::Widget) {
    setObjectName(QStringLiteral("sonarChildFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new CVeldView(doc, this);
    m_view->setObjectName(QStringLiteral("sonarView"));
    layout->addWidget(m_view);
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Korvane"));
    setAcceptDrops(true);

    m_toolBar = addToolBar(QStringLiteral("Tool Bar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_rangeBarHolder = addToolBar(QStringLiteral("Range Bar"));
    m_rangeBarHolder->setObjectName(QStringLiteral("rangeBarHolder"));
    // The break puts the file bar on a row of its own, below the tool and range bars.
    addToolBarBreak();
    m_fileBarHolder = addToolBar(QStringLiteral("File Bar"));
    m_fileBarHolder->setObjectName(QStringLiteral("fileBarHolder"));
    // The file bar's show callback brings this holder back, and HidePlaybackBars hides it again.
    m_fileBarHolder->hide();

    QStatusBar* status = statusBar();
    m_state = AddPane(status, QStringLiteral("linkState"));
    m_head = AddPane(status, QStringLiteral("headAddress"));
    m_pings = AddPane(status, QStringLiteral("pingsReceived"));
    m_rate = AddPane(status, QStringLiteral("pingRate"));
    m_processing = AddPane(status, QStringLiteral("pingProcessing"));
    status->hide();

    // The client area holds the sonar view's frame, placed by LayoutWindows.
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    // Laying out again whenever the client area itself changes size keeps the view frame matched
    // to it, however that resize came about.
    m_client->installEventFilter(this);
    QPalette black = m_client->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_client->setPalette(black);
    m_client->setAutoFillBackground(true);
    setCentralWidget(m_client);
    resize(1000, 900);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::AttachDocument(CVeldDoc& doc, IPrompts& prompts) {
    m_doc = &doc;
    m_prompts = &prompts;
    // The frame is a child of the client area, which is why LayoutWindows can size it from
    // m_client->rect().
    m_child = new CChildFrame(doc, m_client);
    m_child->show();

    CRangeBar::Actions actions;
    // The lambda holds the document by reference, so the document must outlive the range bar.
    actions.setRangeIndex = [&doc](int requested) {
        return doc.m_pipeline.SetRangeIndex(requested);
    };
    actions.changeZoom = [this](int units) {
        if (CVeldView* view = View()) view->MultiBeam().ChangeZoom(units);
    };
    actions.updateAllViews = [this] { UpdateViews(); };
    m_rangeBar = new CRangeBar(doc, std::move(actions), m_rangeBarHolder);
    m_rangeBarHolder->addWidget(m_rangeBar);
    m_fileBar = new CFileBar(doc, m_fileBarHolder);
    m_fileBarHolder->addWidget(m_fileBar);
    m_fileBar->SetOnShow([this] { m_fileBarHolder->show(); });
    // Recording and playback ask the operator through these prompts and show the file's
    // place in this bar.
    doc.m_recorder->SetPrompts(&prompts);
    doc.m_playback->SetPrompts(&prompts);
    doc.m_playback->SetFileBar(m_fileBar);

    m_screenSaver = std::make_unique<CScreenSaver>(*this, prompts);
    // A player set through SetAlarmPlayer before attachment is kept; only without one is a
    // CWavAlarmPlayer made.
    if (!m_alarm) m_alarm = std::make_unique<CWavAlarmPlayer>();
    m_overlays = std::make_unique<CViewOverlays>(doc, m_child->View(), *m_alarm);
    m_child->View().SetOverlays(m_overlays.get());
    m_child->View().SetInput(m_overlays.get());
    // m_menus is created only a few lines below, so the callback checks it before use.
    m_overlays->SetOnMeasureModeChanged([this] {
        if (m_menus) m_menus->Update();
    });
    m_infoWindows = std::make_unique<CInfoWindows>(doc, HeadElementSpacing, this);
    m_menus = std::make_unique<CMainMenus>(*this, doc);
    // Runs once all the controls exist: it sizes the new view frame and fills the range bar's
    // texts.
    LayoutWindows();
    RefreshRangeBar();
}

void CMainFrame::ShowLinkStatus(const LinkStatusText& status) {
    m_state->setText(status.state);
    m_head->setText(status.head);
    m_pings->setText(status.pings);
    m_rate->setText(status.rate);
    m_processing->setText(status.processing);
}

// The client area of this window already leaves out the menu, the bars and the frame, so
// the view's frame simply takes all of it.
void CMainFrame::LayoutWindows() {
    if (m_child) m_child->setGeometry(m_client->rect());
}

void CMainFrame::RefreshRangeBar() {
    if (m_rangeBar) m_rangeBar->Refresh();
}

void CMainFrame::HidePlaybackBars() {
    m_fileBarHolder->hide();
    statusBar()->hide();
}

void CMainFrame::RebuildGeometry() {
    if (CVeldView* view = View()) view->RebuildGeometry();
}

void CMainFrame::UpdateViews() {
    if (CVeldView* view = View()) view->update();
    // The menus are updated along with the views, since their items follow document state.
    if (m_menus) m_menus->Update();
}

void CMainFrame::SetAlarmPlayer(std::unique_ptr<IAlarmPlayer> player) {
    m_alarm = std::move(player);
}

void CMainFrame::OnMeasure() {
    if (m_overlays) m_overlays->ToggleMeasure();
}

void CMainFrame::RefreshInfoWindows() {
    if (m_infoWindows) m_infoWindows->RefreshVisible();
}

void CMainFrame::RefreshDiagnosticsIfVisible() {
    if (m_infoWindows) m_infoWindows->RefreshDiagnosticsIfVisible();
}

CVeldView* CMainFrame::View() const {
    return m_child ? &m_child->View() : nullptr;
}

void CMainFrame::OnRealTime() {
    if (!m_doc) return;
    // Clears any held display before the link switches to run mode 0.
    m_doc->m_holdDisplay = 0;
    m_doc->m_link.SwitchRunMode(0);
}

void CMainFrame::OnFilePlayback() {
    if (m_doc) m_doc->m_playback->OpenPlaybackFile();
}

void CMainFrame::OnRecord() {
    if (m_doc) m_doc->m_recorder->RecordCommand();
    if (m_menus) m_menus->Update();
}

void CMainFrame::OnStopRecording() {
    if (m_doc) m_doc->m_recorder->StopRecordingCommand();
    if (m_menus) m_menus->Update();
}

void CMainFrame::OnSaveScreen() {
    if (m_doc && m_screenSaver) {
        m_screenSaver->Save(QString::fromStdString(m_doc->m_writeDirectory));
    }
}

void CMainFrame::OnHold() {
    // Acts as a toggle: a display that is not held asks for hold, and a held one asks for release.
    // The menus then show the new state.
    if (m_doc) m_doc->m_link.SetHold(m_doc->m_holdDisplay == 0);
    if (m_menus) m_menus->Update();
}

void CMainFrame::OnZoomStep() {
    CVeldView* view = View();
    if (!view) return;
    view->MultiBeam().StepZoom();
    // Refreshes so the zoom text and spinner follow the view's new zoom.
    RefreshRangeBar();
}

void CMainFrame::OnColorTable(int index) {
    if (!m_doc) return;
    m_doc->m_colorTable = index;
    UpdateViews();
}

void CMainFrame::OnUnits(int units) {
    if (!m_doc) return;
    m_doc->m_units = units;
    RefreshRangeBar();
}

void CMainFrame::OnBeamTestMode(int mode) {
    if (!m_doc) return;
    m_doc->m_beamTestMode = mode;
    UpdateViews();
}

void CMainFrame::OnAbout() {
    // Playback waits while the box is open.
    const bool playing = m_doc && m_doc->m_runMode == 1;
    if (playing) m_doc->m_platform.timers.Kill(kPlaybackTimer);
    if (m_aboutBox) {
        m_aboutBox();
    } else {
        QMessageBox::about(this, QStringLiteral("About Korvane"),
                           QStringLiteral("Korvane Version %1").arg(QStringLiteral(KORVANE_VERSION)));
    }
    // The timer restarts with the current m_playbackSpeed, so playback resumes at the period it
    // had.
    if (playing) m_doc->m_platform.timers.Set(kPlaybackTimer, m_doc->m_playbackSpeed);
}

void CMainFrame::OnOriginalPlaces() {
    showMaximized();
}

// The File menu's record items take the texts of the video copy commands.
void CMainFrame::OnOpenVideoWindow() {
    if (!m_doc || !m_menus) return;
    // In run mode 1, the mode OnAbout treats as playing, the record items copy the played file;
    // otherwise they record.
    if (m_doc->m_runMode == 1) {
        m_menus->Record()->setText(QStringLiteral("Copy File... "));
        m_menus->StopRecord()->setText(QStringLiteral("Stop Copy File "));
    } else {
        m_menus->Record()->setText(QStringLiteral("Record  ..."));
        m_menus->StopRecord()->setText(QStringLiteral("Stop Record  ..."));
    }
}

void CMainFrame::OpenDroppedFile(const QString& path) {
    // Paths without the .kvf extension are ignored.
    if (m_doc && IsRawFile(path)) m_doc->m_playback->OpenPlaybackFile(path.toStdString());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The callback runs before the event is accepted, while the window and its children still
    // exist.
    if (m_onClose) m_onClose();
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutWindows();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    LayoutWindows();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) LayoutWindows();
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && IsRawFile(url.toLocalFile())) {
            // The drag is accepted if any URL is a local .kvf file; otherwise it is left refused.
            event->acceptProposedAction();
            return;
        }
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && IsRawFile(url.toLocalFile())) {
            // Only the first matching file opens, and any others in the same drop are ignored.
            OpenDroppedFile(url.toLocalFile());
            event->acceptProposedAction();
            return;
        }
    }
}

}  // namespace korvane
