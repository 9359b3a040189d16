#include "veld_app.h"

#include <QDir>
#include <QFileInfo>
#include <QToolBar>

#include "bars.h"
#include "info_dialogs.h"


namespace korvane {

CVeldApp::CVeldApp(Options options, QString programDirectory)
    : m_options(std::move(options)), m_programDirectory(std::move(programDirectory)) {}

CVeldApp::~CVeldApp() {
    ExitInstance();
}

// Sockets and image encoders need no start-up with Qt, and the settings live in the
// INI file alone; what is left of the start is the order below.
void CVeldApp::InitInstance() {
    m_frame.show();
    CreateDocument();
    CVeldDoc& doc = m_core.Doc();
    doc.m_settings->LoadSettings();
    m_frame.LayoutWindows();
    m_frame.RebuildGeometry();
    if (m_options.playbackFile) {
        doc.m_playback->OpenPlaybackFile(*m_options.playbackFile);
    } else {
        m_core.StartRealTime();
    }
}

void CVeldApp::CreateDocument() {
    CVeldDoc& doc = m_core.Doc();
    m_shell.Attach(doc);
    doc.m_settings->SetWindowPlacement(&m_placement);
    ApplyOptions(m_options, MachineFacts(m_programDirectory), doc);
    // The user's configuration folder may not exist yet.
    QDir().mkpath(QFileInfo(QString::fromStdString(doc.m_iniPath)).path());
    m_frame.AttachDocument(doc, m_prompts);
    m_placement.SetInfoWindows(&m_frame.InfoWindows()->Diagnostics(),
                               &m_frame.InfoWindows()->SysInfo());
    doc.MakeTimeStamps();
    m_frame.RefreshRangeBar();
    m_frame.FileBarHolder()->hide();
}

void CVeldApp::ExitInstance() {
    m_core.Close();
}

}  // namespace korvane
