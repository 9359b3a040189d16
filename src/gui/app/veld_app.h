#pragma once

#include <QString>

#include "korvane_core.h"
#include "main_frame.h"
#include "options.h"
#include "qt_prompts.h"
#include "qt_shell.h"
#include "window_placement.h"

namespace korvane {

// The application: starts the windows and the document in order, runs real time or
// plays the file named on the command line, and closes the document at the end.
class CVeldApp {
  public:
    CVeldApp(Options options, QString programDirectory);
    ~CVeldApp();
    CVeldApp(const CVeldApp&) = delete;
    CVeldApp& operator=(const CVeldApp&) = delete;

    void InitInstance();
    // Closes the document once; later calls do nothing.
    void ExitInstance();

    CMainFrame& Frame() { return m_frame; }
    KorvaneCore& Core() { return m_core; }
    CVeldDoc& Doc() { return m_core.Doc(); }

  private:
    void CreateDocument();

    Options m_options;
    QString m_programDirectory;
    // In this order, so each outlives what uses it: the core saves the window's place
    // when it closes.
    CMainFrame m_frame;
    MainWindowPlacement m_placement{m_frame};
    QtPrompts m_prompts{&m_frame};
    QtShell m_shell{m_frame};
    KorvaneCore m_core{m_shell};
};

}  // namespace korvane
