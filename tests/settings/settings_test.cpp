/*
 * Drives the settings store of a document through real files in a temporary folder. Each case
 * writes ini text, has a CVeldDoc load it through m_settings, and then checks the corrected
 * fields, the text that a save writes back, or both. Several tests save, load the result into a
 * second document, and save again, so that values and bytes are shown to round-trip. Run mode 1
 * (playback) and run mode 0 (real time) change which keys a save may overwrite. The last tests
 * call the ini helpers and the location chooser directly, with no document.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CRLF pairs that the save writes, because the checks below search for
// "\r\n" literally.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode writes the test's "\n" and lone "\r" bytes exactly as given, and trunc replaces
// whatever an earlier case left in the file.
void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Each test gets its own folder and a document whose settings file lives there.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins gtest's random seed with the test name, so different tests never
        // share a folder; remove_all then clears anything left behind by an earlier run that
        // stopped early.
        dir = fs::temp_directory_path() /
              ("korvane-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ini = dir / "Korvane.ini";
        // The path must be set before any LoadSettings or SaveSettings call; loops that replace
        // doc set it again for the same reason.
        doc->m_iniPath = ini.string();
    }
    // Removes the folder together with the ini file and any directory that a test put in the
    // file's place.
    void TearDown() override { fs::remove_all(dir); }

    // Always loads into the current doc, so a test that builds a new document must assign it to
    // doc before calling this.
    void Load(const std::string& text) {
        WriteAll(ini, text);
        doc->m_settings->LoadSettings();
    }

    test::FakePlatform fake;
    // fake is declared above doc, so it is constructed before the document that receives its
    // platform and destroyed after it.
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
    fs::path dir;
    fs::path ini;
};

// One load check: the settings text, a label that is printed on failure, and a getter that widens
// the field to double, so int, float and rectangle fields all share one EXPECT_NEAR.
struct LoadCase {
    const char* file;  // settings file text
    const char* what;
    std::function<double(const CVeldDoc&)> field;
    double expected;
};

// Each row feeds one key and expects the value after the load rules have run. For example,
// Gain=300 keeps its low byte (300 & 255 = 44), which is out of range and becomes 20, while Disp
// Gain=356 keeps its low byte of 100.
TEST_F(SettingsTest, LoadRulesCorrectOutOfRangeValues) {
    const std::vector<LoadCase> cases = {
        {"[System]\nPlayback Speed=1500\n", "speed above 1000 is 10, not 100",
         [](auto& d) { return d.m_playbackSpeed; }, 10},
        {"[System]\nPlayback Speed=1000\n", "speed 1000 kept", [](auto& d) { return d.m_playbackSpeed; }, 1000},
        {"[System]\nPlayback Speed=-5\n", "negative speed", [](auto& d) { return d.m_playbackSpeed; }, 10},
        {"[System]\nEnable AutoFileSize=3\n", "auto size 3 loads as 1",
         [](auto& d) { return d.m_autoFileSizeGB; }, 1},
        {"[System]\nEnable AutoFileSize=0\n", "auto size off kept", [](auto& d) { return d.m_autoFileSizeGB; }, 0},
        {"[System]\nEnablePRDInput=1\nEnablePRDInputUDP=1\n", "serial input wins over UDP",
         [](auto& d) { return d.m_enablePrdInputUdp; }, 0},
        {"[System]\nEnablePRDInput=0\nEnablePRDInputUDP=1\n", "UDP input alone",
         [](auto& d) { return d.m_enablePrdInputUdp; }, 1},
        {"[System]\nRemotePort_Output1=9000\n", "port above 8079", [](auto& d) { return d.m_outputPort; }, 4040},
        {"[System]\nRemotePort_Output1=8079\n", "port 8079 kept", [](auto& d) { return d.m_outputPort; }, 8079},
        {"[System]\nSpeed of Sound=1399\n", "sound speed low", [](auto& d) { return d.m_speedOfSound; }, 1500},
        {"[System]\nSpeed of Sound=1480.5\n", "sound speed kept", [](auto& d) { return d.m_speedOfSound; }, 1480.5},
        {"[System]\nSVComPort=0\n", "COM port 0", [](auto& d) { return d.m_svComPort; }, 5},
        {"[System]\nPRDComPortBaud=2400\n", "baud too low", [](auto& d) { return d.m_prdComPortBaud; }, 38400},
        {"[System]\nRotate Image=270\n", "rotation clamped", [](auto& d) { return d.m_rotateImage; }, 180},
        {"[System]\nRotate Image=-200\n", "rotation clamped low", [](auto& d) { return d.m_rotateImage; }, -180},
        {"[System]\nProcessor Temperature Warning Threshold=90\n", "threshold cap",
         [](auto& d) { return d.m_tempWarningThreshold; }, 75},
        {"[System]\nMetric Scale=2\n", "units other than 0, 1", [](auto& d) { return d.m_units; }, 0},
        {"[Sonar]\nGain=300\n", "gain 300: low byte 44, then 20", [](auto& d) { return d.m_startGain; }, 20},
        {"[Sonar]\nGain=256\n", "gain 256: low byte 0", [](auto& d) { return d.m_startGain; }, 0},
        {"[Sonar]\nGain=-1\n", "gain -1: low byte 255, then 20", [](auto& d) { return d.m_startGain; }, 20},
        {"[Sonar]\nGain=15\n", "gain kept", [](auto& d) { return d.m_startGain; }, 15},
        {"[Sonar]\nDataPoints=750\n", "data points 750", [](auto& d) { return d.m_dataPoints; }, 1000},
        {"[Sonar]\nDataPoints=500\n", "data points 500", [](auto& d) { return d.m_dataPoints; }, 500},
        {"[Sonar]\nOperating Range=0.2\n", "range below 0.5", [](auto& d) { return d.m_operatingRange; }, 0.5},
        {"[Sonar]\nOperating Range=0.2\n", "its range index", [](auto& d) { return d.m_rangeIndex; }, 0},
        {"[Sonar]\nOperating Range=40\n", "range 40 index", [](auto& d) { return d.m_rangeIndex; }, 13},
        {"[Sonar]\nPulseLength=0.0001\n", "pulse too long", [](auto& d) { return d.m_pulseLength; }, 0.00001},
        {"[Sonar]\nNormalFreq=675000\n", "675 kHz head reaches index 12",
         [](auto& d) { return d.m_maxRangeIndexHiRes; }, 12},
        {"[Sonar]\nNormalFreq=2250000\n", "other heads index 8", [](auto& d) { return d.m_maxRangeIndexHiRes; }, 8},
        {"[Sonar]\nXdcrForward=5\n", "forward other than 0, 1", [](auto& d) { return d.m_xdcrForward; }, 0},
        {"[Sonar]\nAverage=12\n", "average clamp", [](auto& d) { return d.m_averageShots; }, 9},
        {"[Sonar]\nBeam Width=-3\n", "beam width clamp", [](auto& d) { return d.m_beamWidthMode; }, 0},
        {"[Sonar]\nProfileFilterType=7\n", "filter type clamp", [](auto& d) { return d.m_profileFilterType; }, 2},
        // Keys whose stored values are ignored.
        {"[Sonar]\nRange Offset=3.5\n", "offset ignored", [](auto& d) { return d.m_rangeOffset; }, 0},
        {"[Sonar]\nSampleRes=0.01\n", "resolution ignored", [](auto& d) { return d.m_sampleResolution; }, 0.001},
        {"[Sonar]\nDataBits=8\n", "bits ignored", [](auto& d) { return d.m_dataBits; }, 16},
        {"[Sonar]\nDataFormat=1\n", "format ignored", [](auto& d) { return d.m_dataFormat; }, 7},
        {"[Sonar]\nChannels=16\n", "channels ignored", [](auto& d) { return d.m_channels; }, 64},
        {"[Sonar]\nDataPoints=1000\nDataPointsSaved=500\n", "saved points follow the points",
         [](auto& d) { return d.m_dataPointsSaved; }, 1000},
        {"[Sonar]\nMode=1\n", "mode ignored", [](auto& d) { return d.m_imagingMode; }, 2},
        {"[Sonar]\nPersistence=4\n", "persistence ignored", [](auto& d) { return d.m_persistence; }, 0},
        {"[Sonar]\nProfileTiltAngle=12\n", "tilt ignored", [](auto& d) { return d.m_profileTiltAngle; }, 0},
        // The View section's clamps.
        {"[View]\nColorTable=12\n", "colour table", [](auto& d) { return d.m_colorTable; }, 8},
        {"[View]\nSector Size=1\n", "sector angle by index", [](auto& d) { return d.m_sectorAngle; }, 60},
        {"[View]\nBeams Index=5\n", "beams index", [](auto& d) { return d.m_beamsPerFaceRequested; }, 480},
        {"[View]\nDisp Gain=0\n", "display gain at least 1", [](auto& d) { return d.m_displayGain; }, 1},
        {"[View]\nDisp Gain=356\n", "display gain low byte 100", [](auto& d) { return d.m_displayGain; }, 100},
        {"[View]\nDisp Gain=250\n", "display gain at most 100", [](auto& d) { return d.m_displayGain; }, 100},
        {"[View]\nZoom=3\n", "zoom", [](auto& d) { return d.m_zoom; }, 2},
        {"[View]\nZoom=0.1\n", "zoom low", [](auto& d) { return d.m_zoom; }, 0.5},
        {"[View]\nMove X=-20\n", "move x", [](auto& d) { return d.m_moveX; }, 0},
        {"[View]\nMove Y=2500\n", "move y", [](auto& d) { return d.m_moveY; }, 2000},
        {"[View]\nShow Grid=3\n", "grid", [](auto& d) { return d.m_showGrid; }, 2},
        {"[View]\nFrame Left=-100\n", "frame left", [](auto& d) { return d.m_frameRect.left; }, 0},
        {"[View]\nFrame Right=100\n", "frame right", [](auto& d) { return d.m_frameRect.right; }, 500},
        {"[View]\nFrame Bottom=5000\n", "frame bottom", [](auto& d) { return d.m_frameRect.bottom; }, 3500},
        {"[View]\nFrame Top=1600\n", "frame top", [](auto& d) { return d.m_frameRect.top; }, 1500},
        {"[View]\nRange Mark=2\n", "range marks", [](auto& d) { return d.m_rangeMark; }, 1},
        {"[View]\nSector Size=-1\n", "sector size low", [](auto& d) { return d.m_sectorAngle; }, 30},
        {"[View]\nSector Size=9\n", "sector size high", [](auto& d) { return d.m_sectorAngle; }, 120},
        {"[View]\nBeams Index=-2\n", "beams index low", [](auto& d) { return d.m_beamsPerFaceRequested; }, 120},
        {"[View]\nDisp Gain=-1\n", "display gain -1: low byte 255, then 100",
         [](auto& d) { return d.m_displayGain; }, 100},
        {"[View]\nDisp Gain=257\n", "display gain 257: low byte 1", [](auto& d) { return d.m_displayGain; }, 1},
        // More of the System and Sonar rules.
        {"[System]\nEnable AutoFileSize=-1\n", "auto size -1", [](auto& d) { return d.m_autoFileSizeGB; }, 1},
        {"[System]\nRemotePort_Output1=-1\n", "port below 0", [](auto& d) { return d.m_outputPort; }, 4040},
        {"[System]\nUdpOutputP96=2\n", "P96 output other than 0, 1", [](auto& d) { return d.m_udpOutputP96; }, 0},
        {"[System]\nUdpOutputB96=7\n", "B96 output other than 0, 1", [](auto& d) { return d.m_udpOutputB96; }, 0},
        {"[System]\nSVComPortBaud=230400\n", "baud too high", [](auto& d) { return d.m_svComPortBaud; }, 38400},
        {"[System]\nPRDComPort=257\n", "COM port 257", [](auto& d) { return d.m_prdComPort; }, 3},
        {"[System]\nEnablePRDInput=4\nEnablePRDInputUDP=1\n", "serial input 4 is off, UDP stays",
         [](auto& d) { return d.m_enablePrdInputUdp; }, 1},
        {"[System]\nSpeed of Sound=1601\n", "sound speed high", [](auto& d) { return d.m_speedOfSound; }, 1500},
        {"[Sonar]\nPulseLength=0.000005\n", "pulse too short", [](auto& d) { return d.m_pulseLength; }, 0.00001},
        {"[Sonar]\nPulseLength=0.00003\n", "longest pulse kept", [](auto& d) { return d.m_pulseLength; }, 0.00003},
        {"[Sonar]\nGain=20\n", "gain 20 kept", [](auto& d) { return d.m_startGain; }, 20},
        {"[Sonar]\nDataPoints=0\n", "data points 0", [](auto& d) { return d.m_dataPoints; }, 1000},
        {"[Sonar]\nGain Equalization=5\n", "equalisation clamp", [](auto& d) { return d.m_gainEqualization; }, 1},
        {"[Sonar]\nDetectProfilePoints=-1\n", "detection clamp",
         [](auto& d) { return d.m_detectProfilePoints; }, 0},
        {"[Sonar]\nProfileDisplay=9\n", "profile display clamp", [](auto& d) { return d.m_profileDisplay; }, 3},
        {"[Sonar]\nMountingHolesUp=1\n", "mounting holes ignored", [](auto& d) { return d.m_mountingHolesUp; }, 0},
        {"[Sonar]\nAutoParams=0\n", "auto parameters ignored", [](auto& d) { return d.m_autoParams; }, 1},
    };
    // A new document for each case means no earlier correction leaks in, and every field the file
    // leaves out keeps its constructor value.
    for (const LoadCase& c : cases) {
        doc = std::make_unique<CVeldDoc>(fake.platform);
        doc->m_iniPath = ini.string();
        Load(c.file);
        // A tolerance of 1e-6 absorbs float rounding in values such as 1480.5 or 0.00001, and the
        // message shows the label and the file text.
        EXPECT_NEAR(c.field(*doc), c.expected, 1e-6) << c.what << "\n" << c.file;
    }
}

// "nan", "inf" and numbers beyond range pass every comparison or have no float; they read
// as text that is no number, 0, and the key's rule goes on from there.
TEST_F(SettingsTest, NumbersWithoutAFiniteValueReadAsZero) {
    // Each non-finite or overflowing text reads as 0 before the key's own rule applies. Zoom 0 is
    // raised to 0.5 and sound speed 0 is reset to 1500, while rotation and threshold keep 0. A
    // value of 3e38 still fits a float and is read as written.
    const std::vector<LoadCase> cases = {
        {"[View]\nZoom=nan\n", "zoom", [](auto& d) { return d.m_zoom; }, 0.5},
        {"[View]\nZoom=inf\n", "zoom", [](auto& d) { return d.m_zoom; }, 0.5},
        {"[System]\nSpeed of Sound=nan\n", "sound speed", [](auto& d) { return d.m_speedOfSound; }, 1500},
        {"[System]\nRotate Image=-nan\n", "rotation", [](auto& d) { return d.m_rotateImage; }, 0},
        {"[System]\nProcessor Temperature Warning Threshold=1e999\n", "threshold",
         [](auto& d) { return d.m_tempWarningThreshold; }, 0},
        {"[Sonar]\nOperating Range=infinity\n", "range", [](auto& d) { return d.m_operatingRange; }, 0.5},
        {"[Sonar]\nOpFreq=1e300\n", "frequency beyond a float", [](auto& d) { return d.m_operatingFrequency; }, 0},
        {"[Sonar]\nPPMaxRange=-1e39\n", "profile limit beyond a float",
         [](auto& d) { return d.m_ppMaxRange; }, 0},
        {"[Sonar]\nPPMinLevel=3e38\n", "the largest floats still read",
         [](auto& d) { return d.m_ppMinLevel / 1e38; }, 3},
    };
    // Same fresh-document loop as above, so each case starts from the constructor values.
    for (const LoadCase& c : cases) {
        doc = std::make_unique<CVeldDoc>(fake.platform);
        doc->m_iniPath = ini.string();
        Load(c.file);
        EXPECT_NEAR(c.field(*doc), c.expected, 1e-6) << c.what << "\n" << c.file;
    }
}

// The corrected values are what the next save writes, in the key's own format.
TEST_F(SettingsTest, CorrectedValuesAreWrittenBack) {
    // saved is a substring that the written file must contain, including the CRLF the save puts
    // after every line. For example, a speed of sound of 1480.54 is written with one decimal as
    // 1480.5.
    struct Case {
        const char* file;
        const char* saved;
    };
    const Case cases[] = {
        {"[System]\nPlayback Speed=1500\n", "Playback Speed=10\r\n"},
        {"[System]\nEnable AutoFileSize=3\n", "Enable AutoFileSize=1\r\n"},
        {"[System]\nEnablePRDInput=1\nEnablePRDInputUDP=1\n", "EnablePRDInputUDP=0\r\n"},
        {"[System]\nRemotePort_Output1=9000\n", "RemotePort_Output1=4040\r\n"},
        {"[System]\nSpeed of Sound=1480.54\n", "Speed of Sound=1480.5\r\n"},
        {"[Sonar]\nGain=300\n", "Gain=20\r\n"},
        {"[Sonar]\nGain=256\n", "Gain=0\r\n"},
        {"[Sonar]\nDataPoints=750\n", "DataPoints=1000\r\n"},
        {"[Sonar]\nOperating Range=0.2\n", "Operating Range=0.5\r\n"},
        {"[Sonar]\nRange Offset=3.5\nSampleRes=0.01\n", "Range Offset=0.0\r\nSampleRes=0.001\r\n"},
        {"[Sonar]\nChannels=16\n", "Channels=64\r\n"},
        {"[View]\nZoom=nan\n", "Zoom=0.50\r\n"},
        {"[View]\nDisp Gain=0\n", "Disp Gain=1\r\n"},
        {"[View]\nMove X=-20\nMove Y=2500\n", "Move X=0\r\nMove Y=2000\r\n"},
        {"[View]\nFrame Left=-100\nFrame Top=0\nFrame Right=100\n", "Frame Left=0\r\nFrame Top=0\r\nFrame Right=500\r\n"},
    };
    // The file is loaded, corrected and saved again in the same place, so the search sees only
    // what SaveSettings wrote.
    for (const Case& c : cases) {
        doc = std::make_unique<CVeldDoc>(fake.platform);
        doc->m_iniPath = ini.string();
        Load(c.file);
        doc->m_settings->SaveSettings();
        const std::string text = ReadAll(ini);
        EXPECT_NE(text.find(c.saved), std::string::npos) << c.file << "\n" << text;
    }
}

// A value is written whole and read whole, however many digits it takes.
TEST_F(SettingsTest, LongNumbersReadBackAsWritten) {
    // Both values are extreme: a threshold of -1e100 and a profile limit near the top of the float
    // range. They must survive save and reload exactly.
    Load("[System]\nProcessor Temperature Warning Threshold=-1e100\n[Sonar]\nPPMaxRange=3e38\n");
    doc->m_settings->SaveSettings();
    // A second document reads the saved file, so the checks cover both writing and reading.
    auto again = std::make_unique<CVeldDoc>(fake.platform);
    again->m_iniPath = ini.string();
    again->m_settings->LoadSettings();
    EXPECT_DOUBLE_EQ(again->m_tempWarningThreshold, -1e100);
    // Compared as a float, because that is the precision at which the profile limit comes back.
    EXPECT_FLOAT_EQ(again->m_ppMaxRange, 3e38f);
}

// No file is written, so every field comes from the defaults. WindowRect lists left, top, right,
// bottom, matching the Frame keys in a later test.
TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    doc->m_settings->LoadSettings();
    EXPECT_EQ(doc->m_ipAddress, "192.168.0.2");
    EXPECT_FLOAT_EQ(doc->m_operatingRange, 3.0f);
    EXPECT_EQ(doc->m_rangeIndex, 3);
    EXPECT_FLOAT_EQ(doc->m_operatingFrequency, 2000000.0f);
    EXPECT_EQ(doc->m_dataPoints, 500);
    EXPECT_EQ(doc->m_dataFormat, 7);
    EXPECT_EQ(doc->m_dataBits, 16);
    EXPECT_EQ(doc->m_chunksPerPing, 16) << "the ping geometry follows the loaded values";
    EXPECT_EQ(doc->m_playbackSpeed, 100);
    EXPECT_EQ(doc->m_cableCounterReadTime, 500);
    EXPECT_EQ(doc->m_svComPort, 5);
    EXPECT_EQ(doc->m_xdcrForward, 1);
    EXPECT_EQ(doc->m_beamsPerFaceRequested, 240);
    EXPECT_FLOAT_EQ(doc->m_ppMaxRange, 10.0f);
    EXPECT_EQ(doc->m_frameRect, (WindowRect{0, 0, 1000, 900}));
    EXPECT_EQ(doc->m_sysInfoWinRect, (WindowRect{400, 100, 600, 400}));
}

// The formats checked below differ by key: sound speed has one decimal, pulse length six,
// absorption four and zoom two.
TEST_F(SettingsTest, DefaultsRoundTripToTheSameFile) {
    doc->m_settings->LoadSettings();
    doc->m_settings->SaveSettings();
    const std::string first = ReadAll(ini);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find("[System]\r\nIP Address=192.168.0.2\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Speed of Sound=1500.0\r\n"), std::string::npos);
    EXPECT_NE(first.find("PulseLength=0.000010\r\n"), std::string::npos);
    EXPECT_NE(first.find("Absorption=1.7000\r\n"), std::string::npos);
    EXPECT_NE(first.find("Zoom=1.00\r\n"), std::string::npos);

    // Loading the default file and saving it again must give byte-identical text, so no value
    // drifts through a format.
    auto again = std::make_unique<CVeldDoc>(fake.platform);
    again->m_iniPath = ini.string();
    again->m_settings->LoadSettings();
    again->m_settings->SaveSettings();
    EXPECT_EQ(ReadAll(ini), first);
}

// Lines the settings code does not own must survive a save, including the comment, the unknown
// sections and the unknown System key.
TEST_F(SettingsTest, UnknownSectionsKeysAndCommentsAreKept) {
    Load("; written by hand\n[GPS]\nGPS Available=1\nCom Port=4\n\n[System]\nMy Own Key=keep me\n"
         "Playback Speed=200\n[Extra]\nA=B\n");
    // Changed after the load, so the saved value must come from the document and replace the line
    // in place rather than add a second one.
    doc->m_playbackSpeed = 300;
    doc->m_settings->SaveSettings();
    const std::string text = ReadAll(ini);
    EXPECT_NE(text.find("; written by hand"), std::string::npos);
    EXPECT_NE(text.find("[GPS]\r\nGPS Available=1\r\nCom Port=4\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("My Own Key=keep me"), std::string::npos);
    EXPECT_NE(text.find("Playback Speed=300"), std::string::npos);
    EXPECT_EQ(text.find("Playback Speed=200"), std::string::npos);
    EXPECT_NE(text.find("[Extra]\r\nA=B"), std::string::npos);
}

// In playback, the document holds values taken from the data file, and a save must not copy these
// over the operator's settings.
TEST_F(SettingsTest, PlaybackSaveLeavesTheRealTimeKeysAlone) {
    Load("[System]\nSpeed of Sound=1490.0\nSVComPort=7\nRotate Image=45.0\nPlayback Speed=100\n"
         "[Sonar]\nOperating Range=10.0\nOpFreq=2250000.0\nGain=12\nDataPoints=1000\n");
    // Run mode 1 is playback; it is set after the load, so the load above read every key as in
    // real time.
    doc->m_runMode = 1;
    // Playback took the file's parameters: none of them may reach the settings.
    doc->m_speedOfSound = 1510;
    doc->m_svComPort = 9;
    doc->m_rotateImage = -30;
    doc->m_operatingRange = 40;
    doc->m_operatingFrequency = 675000;
    doc->m_startGain = 3;
    doc->m_dataPoints = 500;
    doc->m_playbackSpeed = 250;  // not a real-time key: saved
    doc->m_settings->SaveSettings();
    const std::string text = ReadAll(ini);
    for (const char* kept : {"Speed of Sound=1490.0", "SVComPort=7", "Rotate Image=45.0",
                             "Operating Range=10.0", "OpFreq=2250000.0", "Gain=12", "DataPoints=1000",
                             "Playback Speed=250"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
    // And a playback load does not read the sonar group either.
    doc->m_settings->LoadSettings();
    // The range is still 40 and not the file's 10, which shows that a load in playback skips the
    // Sonar keys.
    EXPECT_FLOAT_EQ(doc->m_operatingRange, 40.0f);
    EXPECT_EQ(doc->m_dataPoints, 500);
}

// Every key marked for real time only, and nothing else, stays as the operator left it
// when playback saves: the document below holds other values for all of them.
TEST_F(SettingsTest, EveryRealTimeOnlyKeyKeepsItsLineThroughAPlaybackSave) {
    // realTimeOnly true means the line must survive a playback save unchanged; false means the
    // save must replace it with the document's value.
    struct Key {
        const char* section;
        const char* line;
        bool realTimeOnly;
    };
    const Key keys[] = {
        {"System", "Speed of Sound=1444.4", true},
        {"System", "EnableSVInput=1", true},
        {"System", "SVComPort=11", true},
        {"System", "SVComPortBaud=9600", true},
        {"System", "EnablePRDInput=1", true},
        {"System", "PRDComPort=12", true},
        {"System", "PRDComPortBaud=19200", true},
        {"System", "Rotate Image=33.3", true},
        {"System", "EnablePRDInputUDP=1", true},
        {"System", "PRDUdpPort=31313", true},
        {"System", "CableCounterReadTime=777", true},
        {"System", "SentenceType=3", true},
        {"System", "Playback Speed=450", false},
        {"System", "UdpOutputB96=1", false},
        {"System", "Processor Temperature Warning Threshold=61.5", false},
        {"Sonar", "Operating Range=25.0", true},
        {"Sonar", "Range Offset=1.5", true},
        {"Sonar", "SampleRes=0.004", true},
        {"Sonar", "OpFreq=1234567.0", true},
        {"Sonar", "NormalFreq=675000.0", true},
        {"Sonar", "PulseLength=0.000020", true},
        {"Sonar", "Absorption=0.1500", true},
        {"Sonar", "Gain=17", true},
        {"Sonar", "DataPoints=500", true},
        {"Sonar", "DataPointsSaved=500", true},
        {"Sonar", "DataBits=12", true},
        {"Sonar", "Channels=16", true},
        {"Sonar", "Filter=4", true},
        {"Sonar", "DataFormat=3", true},
        {"Sonar", "MountingHolesUp=1", true},
        {"Sonar", "XdcrForward=1", true},
        {"Sonar", "AutoParams=0", true},
        {"Sonar", "Gain Equalization=1", false},
        {"Sonar", "Average=7", false},
        {"Sonar", "PPMaxRange=33.00", false},
        {"View", "Disp Gain=93", false},
    };
    // Builds one file with all keys grouped under their sections, in the order System, Sonar,
    // View.
    std::string file;
    for (const char* section : {"System", "Sonar", "View"}) {
        file += "[" + std::string(section) + "]\n";
        for (const Key& k : keys) {
            if (section == std::string(k.section)) file += std::string(k.line) + "\n";
        }
    }
    // Written without loading, so the document still holds its constructor values, and each of
    // these differs from every line here.
    WriteAll(ini, file);
    // A fresh document in playback: its values are the start values, none of the above.
    doc->m_runMode = 1;
    doc->m_settings->SaveSettings();
    const std::string text = ReadAll(ini);
    for (const Key& k : keys) {
        // Appending CRLF makes the match end where the line ends, so a line such as "Gain=17"
        // cannot match inside a longer value.
        const bool kept = text.find(std::string(k.line) + "\r\n") != std::string::npos;
        EXPECT_EQ(kept, k.realTimeOnly) << k.line << (k.realTimeOnly ? " was overwritten" : " was not saved");
    }
    // The same save in real time writes them all.
    doc->m_runMode = 0;
    doc->m_settings->SaveSettings();
    const std::string realTime = ReadAll(ini);
    for (const Key& k : keys) {
        EXPECT_EQ(realTime.find(std::string(k.line) + "\r\n"), std::string::npos) << k.line << " not saved";
    }
}

// A head given on the command line replaces the file's value in the document but never reaches the
// file.
TEST_F(SettingsTest, CommandLineHeadHoldsOverTheFileAndIsNotSaved) {
    Load("[System]\nIP Address=10.1.2.3\n");
    EXPECT_EQ(doc->m_ipAddress, "10.1.2.3");
    // Set after the first load; only the next LoadSettings applies it.
    doc->m_headOverride = "127.0.0.1";
    doc->m_settings->LoadSettings();
    EXPECT_EQ(doc->m_ipAddress, "127.0.0.1");
    doc->m_settings->SaveSettings();
    // The save keeps the file's own value rather than the override.
    EXPECT_NE(ReadAll(ini).find("IP Address=10.1.2.3"), std::string::npos);
}

TEST_F(SettingsTest, WindowPlacesFollowTheFileAndTheWindows) {
    // A window-placement fake: ScreenRect reports only the rectangles the test put in rects, and
    // returns nullopt for the rest. Place and Show record every call for the checks.
    struct FakeWindows final : IWindowPlacement {
        std::optional<WindowRect> ScreenRect(PlacedWindow w) override {
            auto it = rects.find(w);
            return it == rects.end() ? std::nullopt : std::optional<WindowRect>(it->second);
        }
        void Place(PlacedWindow w, const WindowRect& r) override { placed[w] = r; }
        void Show(PlacedWindow w, bool v) override { shown[w] = v; }
        std::map<PlacedWindow, WindowRect> rects, placed;
        std::map<PlacedWindow, bool> shown;
    } windows;
    // Attached before the load, so the load itself places and shows the windows.
    doc->m_settings->SetWindowPlacement(&windows);
    Load("[View]\nFrame Left=20\nFrame Top=30\nFrame Right=820\nFrame Bottom=630\nShowDiagDlg=1\n"
         "DiagWin Left=5\nDiagWin Top=6\n");
    EXPECT_EQ(windows.placed[PlacedWindow::Main], (WindowRect{20, 30, 820, 630}));
    EXPECT_EQ(windows.placed[PlacedWindow::Diagnostics].left, 5);
    EXPECT_TRUE(windows.shown[PlacedWindow::Diagnostics]);

    windows.rects[PlacedWindow::Main] = {100, 50, 900, 700};
    // A SonarInfo rectangle this far off the left edge is not accepted, so the saved place stays
    // at the default left of 400.
    windows.rects[PlacedWindow::SonarInfo] = {-40, 10, 300, 300};  // too far off screen
    doc->m_settings->SaveSettings();
    const std::string text = ReadAll(ini);
    EXPECT_NE(text.find("Frame Left=100\r\nFrame Top=50\r\nFrame Right=900\r\nFrame Bottom=700"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SysInfoWin Left=400"), std::string::npos) << "off-screen place not kept";
}

// Each damaged file must still yield Gain=15. It must also save without failing, reload to the
// same values, and come out as well-formed text that is stable under a second save.
TEST_F(SettingsTest, BadFilesStartWithWhatCouldBeReadAndSaveCleanly) {
    // 100000 digits is far beyond the 255-character value cap tested at the end of the file.
    const std::string longValue(100000, '7');
    // The length 14 is passed explicitly because the embedded NUL bytes would end a C-string
    // constructor early.
    const std::string binary("\x00\x01\xff\xfe[Sys\x00tem]\n", 14);
    const std::vector<std::string> files = {
        "garbage line\n[System\nno equals sign here\n[Sonar]\nGain=15\n=orphan value\n",
        "[Sonar]\nGain=15\nGain=3\n",  // duplicate keys: the first wins
        "[Sonar]\nGain=15\nOpFreq=" + longValue + "\n",
        binary + "[Sonar]\nGain=15\n" + binary,
        "[sonar]\r\n  gain = 15  \r\n",  // case and spaces, CRLF
        "[Sonar]\rGain=15\r[View]\rZoom=2\r",  // lone CRs end lines too
        "[Sonar]\nGain=15\n[View]\nZoom=1\n[Sonar]\nGain=4\nFilter=3\n",  // a section twice
        "[Sonar]\nGain=15\nOpFreq=" + std::string(1000, '9') + "\n",  // parsed, then capped
        "[Sonar]\nGain=15\nAbsorption=1\x00" "5\n[View]\nZoom=nan\nMove X=inf\n",
    };
    for (const std::string& text : files) {
        doc = std::make_unique<CVeldDoc>(fake.platform);
        doc->m_iniPath = ini.string();
        Load(text);
        // The first 80 characters identify the file without flooding the log with the 100000-digit
        // case.
        EXPECT_EQ(doc->m_startGain, 15) << text.substr(0, 80);
        doc->m_settings->SaveSettings();
        // ASSERT rather than EXPECT, because the checks after it read a file that a failed save
        // may not have written.
        ASSERT_FALSE(doc->m_settings->LastSaveFailed());
        auto again = std::make_unique<CVeldDoc>(fake.platform);
        again->m_iniPath = ini.string();
        again->m_settings->LoadSettings();
        EXPECT_EQ(again->m_startGain, 15);
        // DataPoints keeps its default of 500, so nothing from the damaged bytes spilled into
        // other keys.
        EXPECT_EQ(again->m_dataPoints, 500);

        // Clean: text lines only, each a header, a comment or a key with its value, and
        // every key once in its section.
        const std::string saved = ReadAll(ini);
        // Keys are stored with their section header in front and in lower case, so a duplicate
        // counts even when it differs only in case.
        std::set<std::string> keys;
        std::string section;
        size_t start = 0;
        while (start < saved.size()) {
            const size_t end = saved.find("\r\n", start);
            // Every line, the last included, must end in CRLF.
            ASSERT_NE(end, std::string::npos) << "last line unterminated";
            const std::string line = saved.substr(start, end - start);
            start = end + 2;
            // Any byte below 0x20, such as a stray CR, NUL or escape, fails the file.
            for (char c : line) {
                ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20) << "control byte in \"" << line << "\"";
            }
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                ASSERT_EQ(line.back(), ']') << line;
                section = line;
                continue;
            }
            const size_t eq = line.find('=');
            ASSERT_TRUE(eq != std::string::npos && eq > 0) << "not a key: \"" << line << "\"";
            // Lower-cased because section and key names match without regard to case, as the
            // GetString test at the end shows.
            std::string key = section + line.substr(0, eq);
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
            // A value longer than 255 characters could not be read back whole, since reads stop at
            // that cap.
            EXPECT_LE(line.size() - eq - 1, 255u) << key;
        }
        // And settled: saving what was read gives the same file.
        again->m_settings->SaveSettings();
        // The file written by the reloaded document must equal the one it read, byte for byte.
        EXPECT_EQ(ReadAll(ini), saved) << text.substr(0, 80);
    }
}

// A directory in place of the ini file: the load falls back to defaults, the save reports failure
// through LastSaveFailed, and the directory is left standing.
TEST_F(SettingsTest, AFileThatIsADirectoryGivesDefaultsAndAFailedSave) {
    fs::create_directories(ini);
    doc->m_settings->LoadSettings();
    EXPECT_EQ(doc->m_dataPoints, 500);
    doc->m_settings->SaveSettings();
    EXPECT_TRUE(doc->m_settings->LastSaveFailed());
    EXPECT_TRUE(fs::is_directory(ini));
}

// LeadingInt and LeadingDouble read the longest leading number, skip leading spaces, and give 0
// when none is found. An int that is too large saturates at 2147483647. NaN, infinities and
// doubles that overflow give 0, while 1e300 is finite and is kept.
TEST(IniFile, NumbersAreReadTheCWay) {
    EXPECT_EQ(LeadingInt("42abc"), 42);
    EXPECT_EQ(LeadingInt("  -7"), -7);
    EXPECT_EQ(LeadingInt("abc"), 0);
    EXPECT_EQ(LeadingInt(""), 0);
    EXPECT_EQ(LeadingInt("99999999999999"), 2147483647);
    EXPECT_DOUBLE_EQ(LeadingDouble("10.e-6"), 0.00001);
    EXPECT_DOUBLE_EQ(LeadingDouble("55."), 55.0);
    EXPECT_DOUBLE_EQ(LeadingDouble("x1"), 0.0);
    for (const char* none : {"nan", "-nan", "NAN(1)", "inf", "-Infinity", "1e999", "-1e400"}) {
        EXPECT_EQ(LeadingDouble(none), 0.0) << none;
    }
    EXPECT_DOUBLE_EQ(LeadingDouble("1e300"), 1e300);
}

// WriteString returns false and changes nothing when the value holds a line break or another
// control byte such as NUL or escape.
TEST(IniFile, AValueWithALineBreakIsNotWritten) {
    CIniFile ini;
    EXPECT_TRUE(ini.WriteString("System", "Read File Directory", "/data/"));
    using namespace std::string_view_literals;
    // string_view literals keep the embedded NUL, which a plain char pointer would cut off.
    for (std::string_view bad : {"/data/\n[Sonar]\nGain=0"sv, "/data/\rx"sv, "/da\0ta"sv, "a\x1b"sv}) {
        EXPECT_FALSE(ini.WriteString("System", "Read File Directory", bad)) << bad;
    }
    // Only the first, accepted write is present, stored as a section line and a key line, each
    // ending in CRLF.
    EXPECT_EQ(ini.Text(), "[System]\r\nRead File Directory=/data/\r\n");
}

// A 1000-character value is stored, but GetString returns only the first 255 characters, whatever
// the case of the names; a missing key returns the given default.
TEST(IniFile, ValuesAreCappedAtTheirBuffer) {
    CIniFile ini;
    ini.WriteString("S", "K", std::string(1000, 'v'));
    EXPECT_EQ(ini.GetString("S", "K", "").size(), 255u);
    EXPECT_EQ(ini.GetString("s", "k", "").size(), 255u) << "names match without case";
    EXPECT_EQ(ini.GetString("S", "Missing", "dflt"), "dflt");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// ChooseSettingsLocation turns the given facts into an ini path and a data directory. When the
// flag is true, the ini sits beside the program; otherwise it goes under the configuration folder,
// or under the home folder's .config when that folder is empty or relative. A non-empty third
// string is used as the ini path exactly as given.
TEST(SettingsLocation, BesideTheProgramOrInTheUsersConfig) {
    struct Case {
        LocationFacts facts;
        const char* ini;
        const char* data;
    };
    // The data directory is the program folder when the flag is set and the home folder otherwise,
    // always with a trailing slash even when the input has none.
    const Case cases[] = {
        {{"/opt/korvane", true, "", "", "/home/op"}, "/opt/korvane/Korvane.ini", "/opt/korvane/"},
        {{"/usr/bin", false, "", "", "/home/op"}, "/home/op/.config/korvane/Korvane.ini", "/home/op/"},
        {{"/usr/bin", false, "", "/xdg", "/home/op"}, "/xdg/korvane/Korvane.ini", "/home/op/"},
        {{"/usr/bin", false, "", "relative", "/home/op"}, "/home/op/.config/korvane/Korvane.ini",
         "/home/op/"},
        {{"/usr/bin", false, "/tmp/t.ini", "/xdg", "/home/op"}, "/tmp/t.ini", "/home/op/"},
        {{"/opt/k/", true, "my.ini", "", "/home/op"}, "my.ini", "/opt/k/"},
    };
    // The message names the program folder and the configuration folder of the case that failed.
    for (const Case& c : cases) {
        const SettingsLocation l = ChooseSettingsLocation(c.facts);
        EXPECT_EQ(l.iniPath, c.ini) << c.facts.programDir << " " << c.facts.xdgConfigHome;
        EXPECT_EQ(l.dataDirectory, c.data);
    }
}

}  // namespace
}  // namespace korvane
