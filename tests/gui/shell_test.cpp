// The application shell on Qt's offscreen platform: the window title, the range bar's
// texts and spinner rules, Save Screen, the accelerators, and the sonar view's picture,
// drag and clear.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <cmath>

#include "bars.h"
#include "fake_prompts.h"
#include "korvane_core.h"
#include "main_frame.h"
#include "main_menus.h"
#include "qt_shell.h"
#include "screen_saver.h"
#include "veld_view.h"
#include "view/colour_tables.h"

namespace korvane {
namespace {

// The frame, shell and core wired as the program wires them, with a head address where
// nothing answers (port 9 on loopback) and the settings in a temporary folder.
struct Shell {
    // Points the settings file and the save directory into the temporary folder, then attaches the
    // document to the shell before the frame, and sizes and shows the window before
    // RebuildGeometry so the layout is computed for the shown 1200 by 1000 window.
    Shell() {
        CVeldDoc& d = core.Doc();
        d.m_iniPath = dir.filePath(QStringLiteral("Korvane.ini")).toStdString();
        // The trailing slash matters: the Save Screen test expects the chooser's start string to
        // equal this value exactly.
        d.m_writeDirectory = dir.path().toStdString() + "/";
        d.m_ipAddress = "127.0.0.1";
        d.m_headOverride = "127.0.0.1";
        d.m_headPort = 9;
        shell.Attach(d);
        frame.AttachDocument(d, prompts);
        frame.resize(1200, 1000);
        frame.show();
        frame.RebuildGeometry();
    }
    // Runs before any member is destroyed, so the core is closed while the frame, shell and folder
    // it was wired to still exist.
    ~Shell() { core.Close(); }

    CVeldDoc& Doc() { return core.Doc(); }
    CRangeBar& Bar() { return *frame.RangeBar(); }
    // Reads a range bar label by its object name, so the tests check the text the user sees rather
    // than the document field.
    QString Text(const char* name) { return Bar().Text(name); }
    void Click(const char* spinner, int step, int times) {
        // Each call is a single step of the named spinner, so `times` counts steps; the spinner
        // applies its own limits on each one.
        for (int i = 0; i < times; ++i) Bar().Spinner(spinner)->Click(step);
    }

    // Members are built in declaration order: the folder exists before the constructor takes paths
    // from it, the frame before the shell that takes it, and the shell before the core that takes
    // it.
    QTemporaryDir dir;
    test::FakePrompts prompts;
    CMainFrame frame;
    QtShell shell{frame};
    KorvaneCore core{shell};
};

TEST(ShellTest, RealTimeTitleAndBarsAtStart) {
    Shell s;
    EXPECT_EQ(s.frame.windowTitle(), "Korvane");
    // The title gains its suffix only when the core goes to real time.
    s.core.StartRealTime();
    EXPECT_EQ(s.frame.windowTitle(), "Korvane - Real Time");
    EXPECT_FALSE(s.frame.statusBar()->isVisible());
    EXPECT_FALSE(s.frame.FileBarHolder()->isVisible());
    EXPECT_TRUE(s.frame.RangeBarHolder()->isVisible());
    // The view's frame has no caption and fills the client area.
    ASSERT_NE(s.frame.ChildFrame(), nullptr);
    EXPECT_EQ(s.frame.ChildFrame()->geometry(), s.frame.centralWidget()->rect());
    EXPECT_EQ(s.frame.View()->size(), s.frame.centralWidget()->size());
    // Resizing the main window must carry the child frame along, so the view keeps filling the
    // client area.
    s.frame.resize(700, 500);
    EXPECT_EQ(s.frame.ChildFrame()->geometry(), s.frame.centralWidget()->rect());
}

// Hidden at start and again at every switch to real time; the Window menu shows it.
TEST(ShellTest, StatusBarCommandShowsAndHidesTheStatusBar) {
    Shell s;
    s.core.StartRealTime();
    QAction* command = s.frame.Menus()->StatusBar();
    ASSERT_NE(command, nullptr);
    // Update sets the check mark from the status bar's current visibility, so it has to run before
    // the check state is read.
    s.frame.Menus()->Update();
    EXPECT_FALSE(command->isChecked());
    command->trigger();
    EXPECT_TRUE(s.frame.statusBar()->isVisible());
    command->trigger();
    EXPECT_FALSE(s.frame.statusBar()->isVisible());
    // The third trigger shows the bar again, so the switch to real time on the next line is what
    // hides it.
    command->trigger();
    s.Doc().m_link.SwitchRunMode(0);
    EXPECT_FALSE(s.frame.statusBar()->isVisible());
    s.frame.Menus()->Update();
    EXPECT_FALSE(command->isChecked());
}

// A range in metres, the unit index passed to OnUnits (0 metres, 1 feet), and the label text
// expected for them.
struct RangeTextCase {
    float range;
    int units;
    const char* text;
};

class RangeBarRangeText : public ::testing::TestWithParam<RangeTextCase> {};

TEST_P(RangeBarRangeText, ShowsTheRangeInTheChosenUnits) {
    Shell s;
    s.Doc().m_operatingRange = GetParam().range;
    s.frame.OnUnits(GetParam().units);
    EXPECT_EQ(s.Text("range"), GetParam().text);
    // The free function must give the same text as the bar label, so the bar and other callers
    // cannot drift apart.
    EXPECT_EQ(RangeText(GetParam().range, GetParam().units), GetParam().text);
}

// Feet are three to the metre on the range labels.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeBarRangeText,
                         ::testing::Values(RangeTextCase{0.5f, 0, "0.5 m"},
                                           RangeTextCase{0.5f, 1, "1.5 ft"},
                                           RangeTextCase{40.0f, 0, "40 m"},
                                           RangeTextCase{40.0f, 1, "120 ft"},
                                           RangeTextCase{1.0f, 1, "3 ft"},
                                           RangeTextCase{200.0f, 0, "200 m"}));

TEST(RangeBarTest, GainAndZoomTexts) {
    Shell s;
    s.Doc().m_startGain = 7;
    s.Doc().m_displayGain = 64;
    s.Doc().m_zoom = 1.25f;
    // The fields were written directly, so the bar is refreshed by hand before its labels are
    // read.
    s.frame.RefreshRangeBar();
    EXPECT_EQ(s.Text("startGain"), "7 dB");
    EXPECT_EQ(s.Text("displayGain"), "64 %");
    EXPECT_EQ(s.Text("zoom"), "125 %");
    // The position counts 0.05 steps above 0.5, for example (1.25 - 0.5) / 0.05 = 15, which also
    // fits the 50 % to 200 % zoom limits.
    EXPECT_EQ(ZoomPosition(1.25f), 15);
    EXPECT_EQ(ZoomPosition(0.5f), 0);
}

// The case name, the spinner's object name, the label it drives, the sign of each click, and the
// text expected once the limit is reached.
struct SpinCase {
    const char* name;
    const char* spinner;
    const char* label;
    int step;
    const char* shown;
};

class RangeBarSpinnerLimits : public ::testing::TestWithParam<SpinCase> {};

// Thirty clicks run every control into its limit, where it stays.
TEST_P(RangeBarSpinnerLimits, HoldsTheValueInItsRange) {
    Shell s;
    // Clicks go one way only, and the label text is checked afterwards, so a clamped value must
    // also be shown clamped.
    s.Click(GetParam().spinner, GetParam().step, 50);
    EXPECT_EQ(s.Text(GetParam().label), GetParam().shown);
}

// The last argument names each instance after its case, so a failure reports ZoomTop rather than
// an index.
INSTANTIATE_TEST_SUITE_P(
    Limits, RangeBarSpinnerLimits,
    ::testing::Values(SpinCase{"StartGainTop", "startGainSpin", "startGain", +1, "20 dB"},
                      SpinCase{"StartGainBottom", "startGainSpin", "startGain", -1, "0 dB"},
                      SpinCase{"DisplayGainTop", "displayGainSpin", "displayGain", +1, "100 %"},
                      SpinCase{"DisplayGainBottom", "displayGainSpin", "displayGain", -1, "1 %"},
                      SpinCase{"ZoomTop", "zoomSpin", "zoom", +1, "200 %"},
                      SpinCase{"ZoomBottom", "zoomSpin", "zoom", -1, "50 %"},
                      // The start state is the high-resolution regime of a head other than 675 kHz.
                      SpinCase{"RangeTop", "rangeSpin", "range", +1, "10 m"},
                      SpinCase{"RangeBottom", "rangeSpin", "range", -1, "0.5 m"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeBarTest, SpinnersMoveOneStepAtATime) {
    Shell s;
    // The index and the range are set together so they agree before the first click.
    s.Doc().m_rangeIndex = 2;
    s.Doc().m_operatingRange = 2.0f;
    // One click moves the index from 2 to 3 and the range from 2 m to 3 m; the later checks give
    // 10 - 3 = 7 dB and 50 + 4 = 54 %.
    s.Click("rangeSpin", +1, 1);
    EXPECT_EQ(s.Doc().m_rangeIndex, 3);
    EXPECT_FLOAT_EQ(s.Doc().m_operatingRange, 3.0f);
    EXPECT_EQ(s.Text("range"), "3 m");
    s.Doc().m_startGain = 10;
    s.Click("startGainSpin", -1, 3);
    EXPECT_EQ(s.Doc().m_startGain, 7);
    s.Doc().m_displayGain = 50;
    s.Click("displayGainSpin", +1, 4);
    EXPECT_EQ(s.Doc().m_displayGain, 54);
}

// The zoom spinner sizes the picture anew and puts it back in the middle.
TEST(RangeBarTest, ZoomRebuildsThePictureAndCentresIt) {
    Shell s;
    s.Doc().m_moveX = 40;
    s.Doc().m_moveY = -25;
    // Twenty clicks reach the 2.0 cap; at zoom 2 the multi-beam picture is 2000 pixels wide,
    // against 1000 at zoom 1.
    s.Click("zoomSpin", +1, 20);
    EXPECT_FLOAT_EQ(s.Doc().m_zoom, 2.0f);
    EXPECT_EQ(s.frame.View()->MultiBeam().Width(), 2000);
    EXPECT_EQ(s.Doc().m_moveX, 0);
    EXPECT_EQ(s.Doc().m_moveY, 0);
    // Five steps down from 2.0 give 1.75, shown as 175 %.
    s.Click("zoomSpin", -1, 5);
    EXPECT_EQ(s.frame.View()->MultiBeam().Width(), 1752);
    EXPECT_EQ(s.Text("zoom"), "175 %");
}

// A played file keeps the range and gain it was recorded with.
TEST(RangeBarTest, RangeAndStartGainSpinnersDoNothingInPlayback) {
    Shell s;
    // Run mode 1 is playback.
    s.Doc().m_runMode = 1;
    s.Doc().m_rangeIndex = 5;
    s.Doc().m_operatingRange = 5.0f;
    s.Doc().m_startGain = 10;
    s.frame.RefreshRangeBar();
    // Three clicks each way on both spinners, then two more clicks each way, and none of them may
    // change the recorded values.
    for (int step : {+1, -1}) {
        s.Click("rangeSpin", step, 3);
        s.Click("startGainSpin", step, 3);
    }
    s.Click("rangeSpin", +1, 2);
    s.Click("startGainSpin", -1, 2);
    EXPECT_EQ(s.Doc().m_rangeIndex, 5);
    EXPECT_FLOAT_EQ(s.Doc().m_operatingRange, 5.0f);
    EXPECT_EQ(s.Doc().m_startGain, 10);
    EXPECT_EQ(s.Text("range"), "5 m");
    EXPECT_EQ(s.Text("startGain"), "10 dB");
    // The display gain is the program's own, and still moves.
    s.Doc().m_displayGain = 50;
    // 50 - 2 gives the 48 % expected.
    s.Click("displayGainSpin", -1, 2);
    EXPECT_EQ(s.Text("displayGain"), "48 %");
}

// --- Save Screen -------------------------------------------------------------------

QImage Decode(const QString& path) {
    QImageReader reader(path);
    // Converting to RGB32 puts the decoded file in the same format as the window grab it is
    // compared with.
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference per channel between two images of one size.
double MeanDifference(const QImage& a, const QImage& b) {
    // Sums the absolute red, green and blue differences of every pixel and divides by three times
    // the pixel count; for example, a 2 by 2 pair differing by 3 in every channel of one pixel
    // gives 9 / 12 = 0.75.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

struct SaveCase {
    const char* name;
    const char* file;
    // Lossy formats are allowed a mean difference of 4 per channel; the others must match the
    // window exactly.
    double maxMeanDifference;  // 0: the file holds the window exactly
};

class SaveScreenFormats : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveScreenFormats, WritesTheWholeWindow) {
    Shell s;
    // Something to see: a bright ring.
    for (auto& row : s.Doc().m_polarImage) std::fill(row.begin() + 200, row.begin() + 260, 220);
    const QString path = s.dir.filePath(QString::fromLatin1(GetParam().file));
    // The chooser stands in for the file dialog: it is handed the start folder and returns the
    // path to write.
    s.frame.ScreenSaver()->SetChooser([&](const QString& start) {
        EXPECT_EQ(start.toStdString(), s.Doc().m_writeDirectory);
        return path;
    });
    s.frame.OnSaveScreen();
    EXPECT_TRUE(s.prompts.messages.empty());
    ASSERT_TRUE(QFile::exists(path));
    const QImage saved = Decode(path);
    ASSERT_FALSE(saved.isNull()) << "does not decode";
    // The saved image covers the whole main window, not just the sonar view.
    EXPECT_EQ(saved.size(), s.frame.size());
    // A second grab of the window is the reference; the sizes are asserted equal before
    // MeanDifference reads both by the same indices.
    const QImage window = s.frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(window.size(), saved.size());
    EXPECT_LE(MeanDifference(window, saved), GetParam().maxMeanDifference);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SaveScreenFormats,
    ::testing::Values(SaveCase{"Bmp", "screen.bmp", 0.0}, SaveCase{"Gif", "screen.gif", 4.0},
                      SaveCase{"Jpeg", "screen.jpg", 4.0}, SaveCase{"Tiff", "screen.tif", 0.0},
                      SaveCase{"Png", "screen.png", 0.0},
                      SaveCase{"UpperCaseName", "SCREEN.PNG", 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveScreenTest, TypeComesFromThreeLettersAfterTheDot) {
    // The type comes from the first three letters after the dot, matched regardless of case:
    // "tiff" reads as "tif" and maps, while "jpeg" reads as "jpe" and maps to nothing.
    EXPECT_EQ(ScreenImageType(QStringLiteral("/a/b.BMP")), "image/bmp");
    EXPECT_EQ(ScreenImageType(QStringLiteral("/a/b.jpg")), "image/jpeg");
    EXPECT_EQ(ScreenImageType(QStringLiteral("/a/b.tiff")), "image/tiff");
    EXPECT_EQ(ScreenImageType(QStringLiteral("/a/b.jpeg")), "");
    EXPECT_EQ(ScreenImageType(QStringLiteral("/a/b.xyz")), "");
    EXPECT_EQ(ScreenImageType(QStringLiteral("/a/b")), "");
}

TEST(SaveScreenTest, RefusesJpegEnding) {
    Shell s;
    // A path whose type cannot be derived must raise exactly one "Invalid File Format" prompt and
    // leave no file behind.
    const QString path = s.dir.filePath(QStringLiteral("screen.jpeg"));
    s.frame.ScreenSaver()->SetChooser([&](const QString&) { return path; });
    s.frame.OnSaveScreen();
    EXPECT_EQ(s.prompts.Count("Invalid File Format"), 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SaveScreenTest, ReportsAFailedCopy) {
    Shell s;
    const QString path = s.dir.filePath(QStringLiteral("screen.png"));
    s.frame.ScreenSaver()->SetChooser([&](const QString&) { return path; });
    // A grabber returning a null image stands for a failed copy; the user sees exactly one message
    // and no file is written.
    s.frame.ScreenSaver()->SetGrabber([] { return QImage(); });
    s.frame.OnSaveScreen();
    EXPECT_EQ(s.prompts.Count("Can't save the screen!"), 1);
    EXPECT_EQ(s.prompts.messages.size(), 1u);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SaveScreenTest, CancelledDialogWritesNothingAndSaysNothing) {
    Shell s;
    // An empty path from the chooser means the dialog was cancelled.
    s.frame.ScreenSaver()->SetChooser([](const QString&) { return QString(); });
    s.frame.OnSaveScreen();
    EXPECT_TRUE(s.prompts.messages.empty());
    EXPECT_TRUE(QDir(s.dir.path()).entryList(QDir::Files).filter(QStringLiteral("screen")).isEmpty());
}

// --- Accelerators, menus and the view ------------------------------------------------

TEST(ShellTest, KeysHAndZHoldAndStepTheZoom) {
    Shell s;
    // Shortcuts work in the active window only.
    QApplication::setActiveWindow(&s.frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.frame));
    s.frame.View()->setFocus();
    // Setting the zoom directly does not resize the picture, so the multi-beam geometry is rebuilt
    // by hand to match 1.95.
    s.Doc().m_zoom = 1.95f;
    s.frame.View()->MultiBeam().RebuildGeometry();
    // Z steps 1.95 up to 2.0, and the bar text follows.
    QTest::keyClick(s.frame.View(), Qt::Key_Z);
    EXPECT_FLOAT_EQ(s.Doc().m_zoom, 2.0f);
    EXPECT_EQ(s.Text("zoom"), "200 %");
    QTest::keyClick(s.frame.View(), Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(s.Doc().m_zoom, 0.5f) << "the zoom step wraps after 2.0";
    // At zoom 0.5 the picture is 1000 x 0.5 = 500 pixels wide.
    EXPECT_EQ(s.frame.View()->MultiBeam().Width(), 500);

    EXPECT_EQ(s.Doc().m_holdDisplay, 0);
    // H sets hold from 0 to 1, and the menu's Hold check mark follows it.
    QTest::keyClick(s.frame.View(), Qt::Key_H);
    EXPECT_EQ(s.Doc().m_holdDisplay, 1);
    EXPECT_TRUE(s.frame.Menus()->Hold()->isChecked());
}

TEST(ShellTest, VideoWindowCommandRenamesTheRecordItems) {
    Shell s;
    s.frame.OnOpenVideoWindow();
    // Record and Stop Record are renamed by run mode: real time gives the recording texts and
    // playback gives the copy texts, spacing included.
    EXPECT_EQ(s.frame.Menus()->Record()->text(), "Record  ...");
    EXPECT_EQ(s.frame.Menus()->StopRecord()->text(), "Stop Record  ...");
    s.Doc().m_runMode = 1;
    s.frame.OnOpenVideoWindow();
    EXPECT_EQ(s.frame.Menus()->Record()->text(), "Copy File... ");
    EXPECT_EQ(s.frame.Menus()->StopRecord()->text(), "Stop Copy File ");
}

// Playback waits while the About box is open and goes on at its speed afterwards; in
// real time the box leaves the timers alone.
TEST(ShellTest, AboutBoxPausesPlaybackWhileOpen) {
    // The run mode, and whether the playback timer is armed before the box opens, while it is open
    // and after it closes.
    struct Case {
        int runMode;
        bool armedBefore;
        bool armedDuring;
        bool armedAfter;
    };
    // Both playback cases leave the timer armed after the box, even when it was not armed before;
    // real time leaves it unarmed throughout.
    for (const Case c : {Case{1, true, false, true}, Case{1, false, false, true}, Case{0, false, false, false}}) {
        Shell s;
        s.Doc().m_runMode = c.runMode;
        s.Doc().m_playbackSpeed = 400;
        if (c.armedBefore) s.Doc().m_platform.timers.Set(kPlaybackTimer, 400);
        int boxes = 0;
        bool during = true;
        // The callback stands in for the modal box and records whether the playback timer runs
        // while the box is open.
        s.frame.SetAboutBox([&] {
            ++boxes;
            during = s.core.Timers().IsActive(kPlaybackTimer);
        });
        s.frame.OnAbout();
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(during, c.armedDuring) << "mode " << c.runMode;
        EXPECT_EQ(s.core.Timers().IsActive(kPlaybackTimer), c.armedAfter) << "mode " << c.runMode;
        // No playback timer is left armed when this iteration's Shell is destroyed.
        s.Doc().m_platform.timers.Kill(kPlaybackTimer);
    }
}

TEST(ShellTest, PutWindowsToOriginalPlacesMaximisesTheMainWindow) {
    Shell s;
    ASSERT_FALSE(s.frame.windowState() & Qt::WindowMaximized);
    // The view must still fill the client area after the window is maximised.
    s.frame.OnOriginalPlaces();
    EXPECT_TRUE(s.frame.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(s.frame.ChildFrame()->geometry(), s.frame.centralWidget()->rect());
}

TEST(ShellTest, ColourTableMenuChecksTheTableInUse) {
    Shell s;
    // The "&" marks the menu mnemonic, so it is part of the action text looked up.
    QAction* grey = s.frame.Menus()->Action(QStringLiteral("&Reverse Grey"));
    ASSERT_NE(grey, nullptr);
    grey->trigger();
    EXPECT_EQ(s.Doc().m_colorTable, 4);
    EXPECT_TRUE(grey->isChecked());
    // Only the table in use is checked; choosing Reverse Grey clears the check on Normal High.
    EXPECT_FALSE(s.frame.Menus()->Action(QStringLiteral("Normal  &High"))->isChecked());
}

// The view of a ring that is 0 but for a band of cells 200-259 at value 220, at zoom 1 in
// a view larger than the picture.
struct ViewCase {
    Shell s;
    ViewCase() {
        // The picture alone: the grid and texts would cover the pixels looked at.
        s.frame.View()->SetOverlays(nullptr);
        for (auto& row : s.Doc().m_polarImage) {
            std::fill(row.begin() + 200, row.begin() + 260, 220);
        }
        // One render fills the view's surface, which At reads directly instead of grabbing the
        // widget.
        s.frame.View()->Render();
    }
    QRgb At(int x, int y) { return s.frame.View()->Surface().pixel(x, y); }
    QRgb Colour(int value) {
        // The value's colour in the table the multi-beam picture currently uses.
        const Rgb c = s.frame.View()->MultiBeam().Colours()[size_t(value)];
        return qRgb(c.r, c.g, c.b);
    }
    // The first column left of the centre, going outwards along row y, whose colour is
    // the band's, and the last.
    std::pair<int, int> BandAlongRow(int y, int centreX) {
        // Scans from the centre leftwards down to column 20, accepting the colours of 219 and 218;
        // `first` is the inner edge and `last` the outer one, and both stay -1 when no band pixel
        // is found.
        int first = -1, last = -1;
        for (int x = centreX; x >= 20; --x) {
            if (At(x, y) == Colour(219) || At(x, y) == Colour(218)) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {first, last};
    }
};

TEST(SonarViewTest, BandLandsAtItsRadiusAroundTheMovedCentre) {
    ViewCase v;
    CVeldView& view = *v.s.frame.View();
    const int side = view.MultiBeam().Width();
    // At zoom 1 the picture is 1000 pixels across, a disc of radius 500 around the centre.
    ASSERT_EQ(side, 1000);
    for (int moveX : {0, 60}) {
        v.s.Doc().m_moveX = moveX;
        v.s.Doc().m_moveY = -30;
        view.Render();
        // The centre is the middle of the view shifted by the move, for example width / 2 + 60
        // with moveX = 60.
        const int centreX = view.width() / 2 + moveX;
        const int centreY = view.height() / 2 - 30;
        // Cells 200 to 259 of 500 fill radii 200 to 260 pixels at zoom 1.
        const auto [inner, outer] = v.BandAlongRow(centreY, centreX);
        EXPECT_NEAR(centreX - inner, 200, 2) << "move " << moveX;
        EXPECT_NEAR(centreX - outer, 259, 2) << "move " << moveX;
        // Inside and outside the band the ring is 0, shown as 1; outside the disc, black.
        EXPECT_EQ(v.At(centreX - 100, centreY), v.Colour(1));
        EXPECT_EQ(v.At(centreX - 400, centreY), v.Colour(1));
        // Just outside the disc of radius 500 the surface stays black.
        EXPECT_EQ(v.At(centreX - 504, centreY), qRgb(0, 0, 0));
        EXPECT_EQ(v.At(centreX + 504, centreY), qRgb(0, 0, 0));
        // 495 pixels right of the centre is still inside the disc, while 504 pixels is outside it.
        EXPECT_EQ(v.At(centreX + 495, centreY), v.Colour(1));
    }
}

TEST(SonarViewTest, ColourBarRunsFromZeroAtTheBottomToTheTopColour) {
    ViewCase v;
    CVeldView& view = *v.s.frame.View();
    const int h = view.height();
    for (int x = kColourBarX; x < kColourBarX + kColourBarWidth; ++x) {
        // Row 0 shows the top colour, 255, and the last row shows 0, in every column of the bar.
        EXPECT_EQ(v.At(x, 0), v.Colour(255));
        EXPECT_EQ(v.At(x, h - 1), v.Colour(0));
    }
    EXPECT_EQ(v.At(kColourBarX + kColourBarWidth, 0), qRgb(0, 0, 0));
    // A new table shows at the next frame without touching the ring.
    v.s.frame.OnColorTable(4);
    view.Render();
    // Only the table changed, yet after one render the bar's bottom shows the new table's colour
    // for 0.
    EXPECT_EQ(v.At(kColourBarX, h - 1), qRgb(255, 255, 255)) << "reverse grey: 0 is white";
}

TEST(SonarViewTest, DragMovesThePictureAndKeyCClearsIt) {
    ViewCase v;
    CVeldView& view = *v.s.frame.View();
    view.OnMouseDown(Qt::LeftButton, QPoint(300, 300));
    // The move is the drag distance: (340, 280) - (300, 300) gives (40, -20).
    view.OnMouseMove(Qt::LeftButton, QPoint(340, 280));
    EXPECT_EQ(v.s.Doc().m_moveX, 40);
    EXPECT_EQ(v.s.Doc().m_moveY, -20);
    view.OnMouseUp(Qt::LeftButton, QPoint(340, 280));
    // With no button held, a move must leave the picture where it is.
    view.OnMouseMove(Qt::NoButton, QPoint(400, 400));
    EXPECT_EQ(v.s.Doc().m_moveX, 40) << "moved after the button was released";

    QTest::keyClick(&view, Qt::Key_C);
    view.Render();
    // C zeroes the ring: a cell that held 220 now holds 0.
    EXPECT_EQ(v.s.Doc().m_polarImage[100][230], 0);
    // The row and centre follow the (40, -20) move from the drag, and no band colour may be found
    // along that row.
    const auto [inner, outer] = v.BandAlongRow(view.height() / 2 - 20, view.width() / 2 + 40);
    EXPECT_EQ(inner, -1) << "the band is still drawn after clearing";
}

// Input hooks see the events first; a hook that takes one keeps it from the view.
TEST(SonarViewTest, InputHookComesFirst) {
    struct Hook final : IViewInput {
        // Swallows every press and counts it; moves and releases pass through, and only C is taken
        // from the keys.
        bool MouseDown(Qt::MouseButton, QPoint) override { return ++downs, true; }
        bool MouseMove(Qt::MouseButtons, QPoint) override { return false; }
        bool MouseUp(Qt::MouseButton, QPoint) override { return false; }
        bool Key(int key, const QString&) override { return key == Qt::Key_C; }
        int downs = 0;
    } hook;
    ViewCase v;
    CVeldView& view = *v.s.frame.View();
    view.SetInput(&hook);
    view.OnMouseDown(Qt::LeftButton, QPoint(10, 10));
    view.OnMouseMove(Qt::LeftButton, QPoint(50, 50));
    EXPECT_EQ(hook.downs, 1);
    // The press never reached the view, so the following move does not drag.
    EXPECT_EQ(v.s.Doc().m_moveX, 0);
    view.OnKey(Qt::Key_C, QStringLiteral("c"));
    // The hook took C, so the ring keeps its 220 band.
    EXPECT_EQ(v.s.Doc().m_polarImage[100][230], 220);
    // Detaches the hook so the view holds no pointer to it after the test.
    view.SetInput(nullptr);
}

}  // namespace
}  // namespace korvane
