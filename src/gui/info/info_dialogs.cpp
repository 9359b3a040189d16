/*
 * Label and value windows on a fixed-size grid: ShowLines adds rows only for lines beyond those it
 * already holds, then updates the value texts. The two windows fill their lines from their models,
 * and CInfoWindows creates both hidden, toggles them, places them at the document's saved
 * rectangles and keeps menu actions' check marks in step through each window's visibility
 * callback.
 */
#include "info_dialogs.h"

#include <QAction>
#include <QFont>
#include <QGridLayout>
#include <QLabel>

#include "document/veld_doc.h"
#include "windows_1252.h"

namespace korvane {

namespace {

QString Screen(const std::string& text) { return FromWindows1252(text); }

// The second line of a two-line value carries no label of its own.
QString ShownLabel(const std::string& label) {
    // The marker may sit anywhere in the label; a line labelled "Voltage (2)", for example, is
    // shown with a blank label.
    const auto open = label.find(" (2)");
    return open == std::string::npos ? Screen(label) : QString();
}

void PlaceAt(QWidget& w, const WindowRect& r) {
    // Sized to its rows before moving; only the rectangle's left and top are used, never its right
    // or bottom.
    w.adjustSize();
    w.move(r.left, r.top);
}

}  // namespace

CInfoDialog::CInfoDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(false);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // The dialog follows the layout's size, so it grows as rows are added and cannot be resized by
    // hand.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void CInfoDialog::ShowLines(const std::vector<InfoLine>& lines) {
    auto* grid = static_cast<QGridLayout*>(layout());
    // Lines are matched to rows by position, so callers must keep their order; a shorter list
    // leaves the extra rows holding their last text.
    for (size_t i = m_values.size(); i < lines.size(); ++i) {
        // Each heading whose label matches adds a bold row spanning both columns; headings
        // registered later only affect rows created later.
        for (const auto& [first, heading] : m_headings) {
            if (first != lines[i].label) continue;
            auto* title = new QLabel(heading, this);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            grid->addWidget(title, m_rows++, 0, 1, 2);
        }
        auto* label = new QLabel(ShownLabel(lines[i].label), this);
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setMinimumWidth(150);
        grid->addWidget(label, m_rows, 0);
        grid->addWidget(value, m_rows++, 1);
        m_labels.push_back(label);
        m_values.push_back(value);
        // The raw label is kept, " (2)" included, so ValueText finds a second line even though its
        // shown label is blank.
        m_keys.push_back(lines[i].label);
    }
    // After the loop above there is a value label for every line, so the indexing below stays in
    // range.
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString text = Screen(lines[i].text);
        // Only changed texts are set, so unchanged lines do not repaint.
        if (m_values[i]->text() != text) m_values[i]->setText(text);
    }
}

void CInfoDialog::SetGroupHeading(const std::string& firstLabel, const QString& heading) {
    m_headings.emplace_back(firstLabel, heading);
}

QString CInfoDialog::ValueText(const QString& label) const {
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (Screen(m_keys[i]) == label) return m_values[i]->text();
    }
    return {};
}

QString CInfoDialog::LabelText(int line) const { return m_labels[size_t(line)]->text(); }

void CInfoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_onVisibility) m_onVisibility(true);
}

void CInfoDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (m_onVisibility) m_onVisibility(false);
}

CSysInfoDlg::CSysInfoDlg(CVeldDoc& doc, SpacingFn spacing, QWidget* parent)
    : CInfoDialog(QStringLiteral("Sonar Information"), parent),
      m_doc(doc),
      m_spacing(std::move(spacing)) {
    // Built filled, so the window has its rows and size before it is first placed.
    RefreshSysInfo();
}

void CSysInfoDlg::RefreshSysInfo() {
    // Without a spacing function the model is given 0.0.
    m_model.Refresh(m_doc, m_spacing ? m_spacing(m_doc) : 0.0);
    ShowLines(m_model.Lines());
}

CDiagDlg::CDiagDlg(CVeldDoc& doc, QWidget* parent)
    : CInfoDialog(QStringLiteral("Diagnostics:"), parent), m_doc(doc) {
    SetGroupHeading("Command Type", QStringLiteral("Format"));
    SetGroupHeading("Sample Resolution", QStringLiteral("Operation"));
    SetGroupHeading("Transmit Delay", QStringLiteral("Speed"));
    SetGroupHeading("Ambient Temperature", QStringLiteral("Environment"));
    // The lines start as the model made them ("n/a" where nothing is known yet).
    ShowLines(m_model.Lines());
}

void CDiagDlg::RefreshDiagnostics() {
    m_model.Refresh(m_doc);
    ShowLines(m_model.Lines());
}

void CDiagDlg::done(int result) {
    // Closed by the operator: the settings remember it is not wanted at start.
    m_doc.m_showDiagDlg = 0;
    // Title-bar close and Escape both reject through here; ToggleDiagnostics hides with hide(),
    // which skips done, so it clears the flag itself.
    QDialog::done(result);
}

CInfoWindows::CInfoWindows(CVeldDoc& doc, CSysInfoDlg::SpacingFn spacing, QWidget* parent)
    : m_doc(doc),
      m_sysInfo(new CSysInfoDlg(doc, std::move(spacing), parent)),
      m_diag(new CDiagDlg(doc, parent)) {
    // Both start hidden and are shown only through the toggles, which place them first.
    m_sysInfo->hide();
    m_diag->hide();
}

void CInfoWindows::ToggleSysInfo() {
    if (m_sysInfo->isVisible()) {
        m_sysInfo->hide();
        return;
    }
    // Refreshed before placing so that adjustSize measures the current texts.
    m_sysInfo->RefreshSysInfo();
    PlaceAt(*m_sysInfo, m_doc.m_sysInfoWinRect);
    m_sysInfo->show();
}

void CInfoWindows::ToggleDiagnostics() {
    if (m_diag->isVisible()) {
        m_diag->hide();
        m_doc.m_showDiagDlg = 0;
        return;
    }
    // Not refreshed here: the window shows its last lines until the next
    // RefreshDiagnosticsIfVisible.
    PlaceAt(*m_diag, m_doc.m_diagWinRect);
    m_diag->show();
    m_doc.m_showDiagDlg = 1;
}

void CInfoWindows::RefreshVisible() {
    if (m_sysInfo->isVisible()) m_sysInfo->RefreshSysInfo();
    RefreshDiagnosticsIfVisible();
}

void CInfoWindows::RefreshDiagnosticsIfVisible() {
    if (m_diag->isVisible()) m_diag->RefreshDiagnostics();
}

void CInfoWindows::BindActions(QAction* sysInfo, QAction* diagnostics) {
    // The check mark is set from the window's actual visibility after each toggle, and the
    // visibility callback keeps it right when the window is hidden some other way; it replaces any
    // callback set before.
    const auto bind = [](QAction* action, CInfoDialog& dialog, auto toggle) {
        if (!action) return;
        action->setCheckable(true);
        action->setChecked(dialog.isVisible());
        // With the action as context, the connection ends when the action is destroyed.
        QObject::connect(action, &QAction::triggered, action, [action, &dialog, toggle] {
            toggle();
            action->setChecked(dialog.isVisible());
        });
        dialog.SetOnVisibility([action](bool visible) { action->setChecked(visible); });
    };
    bind(sysInfo, *m_sysInfo, [this] { ToggleSysInfo(); });
    bind(diagnostics, *m_diag, [this] { ToggleDiagnostics(); });
}

}  // namespace korvane
