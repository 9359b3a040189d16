// The information windows with a status block from the simulated head: every line as it
// shows on screen, toggling with check marks, placement and closing.

#include <gtest/gtest.h>

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <cstring>
#include <memory>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "headsim/head_status.h"
#include "info_dialogs.h"

// PrintTo is declared inside Qt's namespace so that gtest finds it by argument-dependent lookup
// and prints a failing QString as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace korvane::test {
namespace {

// Each test gets a fresh document on a fake platform, a status block holding the simulated head's
// default values, and the two information windows bound to that document.
class InfoDialogsTest : public ::testing::Test {
  protected:
    // Members are built in declaration order (fake, doc, head, windows), so doc exists before
    // windows takes a reference to it. The callback's constant is what the Spacing line shows,
    // rounded: 0.00036456 becomes 0.0003646.
    InfoDialogsTest()
        : doc(std::make_unique<CVeldDoc>(fake.platform)),
          windows(*doc, [](const CVeldDoc&) { return 0.00036456; }, nullptr) {
        // Writing the default head here lets a test open a window without any further setup; a
        // test that changes head must write the block again.
        headsim::WriteHeadStatus(head, doc->m_statusBlock);
        // As the link leaves it after a chunk of the head.
        std::memcpy(doc->m_chunkHeader.data(), "KVRU", 4);
    }
    // Both helpers return the value text exactly as it shows, including the ":   " prefix that
    // every expected string starts with.
    QString Sys(const char* label) { return windows.SysInfo().ValueText(label); }
    QString Diag(const char* label) { return windows.Diagnostics().ValueText(label); }

    FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    headsim::HeadStatusValues head;
    CInfoWindows windows;
};

// With every filter slot set to 0xFFFF and one slot set to 0, both filter lines come out empty.
TEST_F(InfoDialogsTest, SonarInformationLinesFromTheHead) {
    head.filters.fill(0xFFFF);
    head.filters[3] = 0;
    headsim::WriteHeadStatus(head, doc->m_statusBlock);
    // Opening the window reads the status block, which also copies the head's frequency and model
    // into the document, as checked below.
    windows.ToggleSysInfo();
    EXPECT_EQ(Sys("Model"), ":   Korvane KH-2250 Simulated Imaging Head");
    EXPECT_EQ(Sys("Serial Number"), ":   257 ");
    EXPECT_EQ(Sys("Spacing"), ":   0.0003646 ");
    EXPECT_EQ(Sys("IP Address"), ":   127.0.0.1");
    EXPECT_EQ(Sys("Normal Frequency"), ":   2250000 Hz");
    EXPECT_EQ(Sys("Max Range"), ":   40.0 m");
    EXPECT_EQ(Sys("Filter Supported"), ":   ");
    EXPECT_EQ(Sys("Filter Supported (2)"), ":   ");
    EXPECT_EQ(Sys("SampleRes Supported"), ":   0.001 0.005 0.010 ");
    EXPECT_EQ(Sys("DataPoints Supported"), ":   500 1000 ");
    // The refresh keeps the head's description in the document.
    EXPECT_FLOAT_EQ(doc->m_normalFrequency, 2250000.0f);
    EXPECT_EQ(doc->m_headModel, "Korvane KH-2250 Simulated Imaging Head");
    // The second filter line has no label of its own.
    int unlabelled = 0;
    // An empty label text marks a continuation line, so exactly one such line is expected.
    for (int i = 0; i < windows.SysInfo().LineCount(); ++i) {
        unlabelled += windows.SysInfo().LabelText(i).isEmpty();
    }
    EXPECT_EQ(unlabelled, 1);
}

TEST_F(InfoDialogsTest, HeadTextsAreWindows1252OnScreen) {
    // Curly quotes, the euro sign and the degree sign of the head's own code page.
    head.model = "KH \x93" "Deep\x94 \x80\xB0";
    // The model string is split after \x93 because a hex escape would otherwise swallow the
    // following "De" as more hex digits.
    headsim::WriteHeadStatus(head, doc->m_statusBlock);
    windows.ToggleSysInfo();
    EXPECT_EQ(Sys("Model"), QString::fromUtf8(":   KH \u201cDeep\u201d \u20ac\u00b0"));
}

// Labels must match the window's text letter for letter, as spelled there.
TEST_F(InfoDialogsTest, DiagnosticsStartAsNotAvailableThenShowTheValuesInForce) {
    EXPECT_EQ(Diag("Status"), ":   n/a");
    EXPECT_EQ(Diag("Freqency"), ":   n/a");
    EXPECT_EQ(Diag("Pulse Length"), ":   n/a");
    head.processorTemperature = 61.25f;
    headsim::WriteHeadStatus(head, doc->m_statusBlock);
    doc->m_operatingFrequency = 675000.0f;
    doc->m_pulseLength = 0.00003f;
    doc->m_operatingRange = 10.0f;
    doc->m_dataPoints = 1000;
    doc->m_headNativeResolution = 0.005f;
    // Opening the window also sets the start-up setting to 1, but its lines stay at n/a until
    // RefreshVisible reads the document.
    windows.ToggleDiagnostics();
    EXPECT_EQ(doc->m_showDiagDlg, 1);
    windows.RefreshVisible();
    // Worked values: 675000 Hz shows as 675.00 kHz and 0.00003 s as 30 us; later, 2250000 Hz
    // switches to 2.250 MHz.
    EXPECT_EQ(Diag("Freqency"), ":   675.00 kHz ");
    EXPECT_EQ(Diag("Pulse Length"), ":   30 us ");
    EXPECT_EQ(Diag("Status"), ":   0x 00000001");
    // The degree sign of the head's texts shows as a degree sign.
    EXPECT_EQ(Diag("Processor Temperature"), QString::fromUtf8(":   61.25 \u00b0C"));
    EXPECT_EQ(Diag("DDR VCC"), ":   1.350 Vdc");
    doc->m_operatingFrequency = 2250000.0f;
    windows.RefreshVisible();
    EXPECT_EQ(Diag("Freqency"), ":   2.250 MHz ");
}

// A 10 m range over 1000 points gives a 0.01 m cell. With a native resolution of 5 mm that cell
// shows as "1cm"; with 3 mm it shows as "10mm". Opening and closing Sonar Information copies the
// new native resolution into the document, and closing Diagnostics at the end of each case leaves
// it ready to be opened again.
TEST_F(InfoDialogsTest, SampleResolutionInCentimetresOrMillimetres) {
    doc->m_operatingRange = 10.0f;
    doc->m_dataPoints = 1000;
    struct Case {
        float native;
        const char* text;
    };
    for (const Case& c : {Case{0.005f, ":   1cm (5mm)"}, Case{0.003f, ":   10mm (3mm)"}}) {
        head.nativeResolution = c.native;
        headsim::WriteHeadStatus(head, doc->m_statusBlock);
        windows.ToggleSysInfo();  // keeps the native resolution in the document
        windows.ToggleSysInfo();
        windows.ToggleDiagnostics();
        windows.RefreshVisible();
        EXPECT_EQ(Diag("Sample Resolution"), c.text);
        windows.ToggleDiagnostics();
    }
}

// The row of the grid that holds the label with this text; -1 when there is none.
int RowOf(const QWidget& window, const QString& text) {
    // The first label found with matching text decides the row; its column and span are read but
    // ignored.
    const auto* grid = qobject_cast<const QGridLayout*>(window.layout());
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() != text) continue;
        int row = -1, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        return row;
    }
    return -1;
}

// Starting from the Errors row, each heading must come below the previous group and sit directly
// above its first line.
TEST_F(InfoDialogsTest, DiagnosticsLinesUnderTheirGroupHeadings) {
    const std::pair<const char*, const char*> groups[] = {{"Format", "Command Type"},
                                                          {"Operation", "Sample Resolution"},
                                                          {"Speed", "Transmit Delay"},
                                                          {"Environment", "Ambient Temperature"}};
    int previous = RowOf(windows.Diagnostics(), QStringLiteral("Errors"));
    ASSERT_GE(previous, 0);
    for (const auto& [heading, first] : groups) {
        const int row = RowOf(windows.Diagnostics(), QLatin1String(heading));
        EXPECT_GT(row, previous) << heading;
        EXPECT_EQ(RowOf(windows.Diagnostics(), QLatin1String(first)), row + 1) << heading;
        previous = row;
    }
    // Sonar Information has no groups.
    EXPECT_EQ(RowOf(windows.SysInfo(), QStringLiteral("Model")), 0);
    // DataType Supported is expected to be the last line, so LineCount matches the grid's rows.
    EXPECT_EQ(RowOf(windows.SysInfo(), QStringLiteral("DataType Supported")),
              windows.SysInfo().LineCount() - 1);
}

// Neither window was opened, so RefreshVisible leaves the Diagnostics lines at n/a.
TEST_F(InfoDialogsTest, HiddenWindowsAreNotRefreshed) {
    doc->m_operatingFrequency = 675000.0f;
    windows.RefreshVisible();
    EXPECT_EQ(Diag("Freqency"), ":   n/a");
}

TEST_F(InfoDialogsTest, MenuChecksPlacementAndClosing) {
    QAction sysInfo("Sonar Information..."), diag("Diagnostics");
    windows.BindActions(&sysInfo, &diag);
    EXPECT_FALSE(sysInfo.isChecked());
    // The rectangles are stored before the first trigger, and the windows open at their left and
    // top corners.
    doc->m_sysInfoWinRect = {420, 130, 600, 400};
    doc->m_diagWinRect = {60, 110, 200, 400};
    sysInfo.trigger();
    diag.trigger();
    EXPECT_TRUE(windows.SysInfo().isVisible());
    EXPECT_TRUE(sysInfo.isChecked());
    EXPECT_TRUE(diag.isChecked());
    EXPECT_EQ(windows.SysInfo().pos(), QPoint(420, 130));
    EXPECT_EQ(windows.Diagnostics().pos(), QPoint(60, 110));
    sysInfo.trigger();
    EXPECT_FALSE(windows.SysInfo().isVisible());
    EXPECT_FALSE(sysInfo.isChecked());
    // Closing the window hides it, clears its check and its start-up setting.
    EXPECT_TRUE(windows.Diagnostics().close());
    EXPECT_FALSE(windows.Diagnostics().isVisible());
    EXPECT_FALSE(diag.isChecked());
    EXPECT_EQ(doc->m_showDiagDlg, 0);
    diag.trigger();
    EXPECT_TRUE(windows.Diagnostics().isVisible());
}

}  // namespace
}  // namespace korvane::test
