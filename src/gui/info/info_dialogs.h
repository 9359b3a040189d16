#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "info/info_windows.h"

class QAction;
class QLabel;

namespace korvane {

class CVeldDoc;

// A modeless window of label and value lines. Closing it hides it; it lives until exit.
class CInfoDialog : public QDialog {
  public:
    CInfoDialog(const QString& title, QWidget* parent);
    // Called whenever the window is shown or hidden by the operator or the program.
    void SetOnVisibility(std::function<void(bool)> f) { m_onVisibility = std::move(f); }
    // The value text of a line, as shown on screen.
    QString ValueText(const QString& label) const;
    QString LabelText(int line) const;
    int LineCount() const { return int(m_values.size()); }

  protected:
    // A heading put above the line with the given label, for windows whose lines come in
    // groups. Set before the first lines are shown.
    void SetGroupHeading(const std::string& firstLabel, const QString& heading);
    void ShowLines(const std::vector<InfoLine>& lines);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::vector<QLabel*> m_labels;
    std::vector<QLabel*> m_values;
    std::vector<std::string> m_keys;
    std::vector<std::pair<std::string, QString>> m_headings;
    int m_rows = 0;
    std::function<void(bool)> m_onVisibility;
};

// "Sonar Information": the head's own description from its last status report.
class CSysInfoDlg final : public CInfoDialog {
  public:
    // `spacing` gives the element spacing in metres of the head the document describes.
    using SpacingFn = std::function<double(const CVeldDoc&)>;
    CSysInfoDlg(CVeldDoc& doc, SpacingFn spacing, QWidget* parent);
    void RefreshSysInfo();

  private:
    CVeldDoc& m_doc;
    SpacingFn m_spacing;
    CSysInfoModel m_model;
};

// "Diagnostics:": parameters in force, ping timing, temperatures and voltages.
class CDiagDlg final : public CInfoDialog {
  public:
    CDiagDlg(CVeldDoc& doc, QWidget* parent);
    void RefreshDiagnostics();

  protected:
    void done(int result) override;

  private:
    CVeldDoc& m_doc;
    CDiagModel m_model;
};

// The two windows as the menus see them: created hidden, toggled by their commands with
// a check mark while visible, placed from the document's rectangles when shown, and
// refreshed after every ping while visible.
class CInfoWindows {
  public:
    CInfoWindows(CVeldDoc& doc, CSysInfoDlg::SpacingFn spacing, QWidget* parent);

    void ToggleSysInfo();
    void ToggleDiagnostics();
    // Runs after each processed ping.
    void RefreshVisible();
    void RefreshDiagnosticsIfVisible();
    // Keeps the commands' check marks in step with the windows.
    void BindActions(QAction* sysInfo, QAction* diagnostics);

    CSysInfoDlg& SysInfo() { return *m_sysInfo; }
    CDiagDlg& Diagnostics() { return *m_diag; }

  private:
    CVeldDoc& m_doc;
    CSysInfoDlg* m_sysInfo;
    CDiagDlg* m_diag;
};

}  // namespace korvane
