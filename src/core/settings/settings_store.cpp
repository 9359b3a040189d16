/*
 * Reads the settings file into the document, and writes the document back into it, section by
 * section: System, Sonar, View. Loading parses each key's text, or a default text when the key is
 * missing, then clamps or replaces values out of range. Some fields get fixed values whatever the
 * file holds. Saving first loads the file on disk and rewrites only the keys it knows, so other
 * keys and comments stay, and it records whether the save failed. Both directions do nothing when
 * the document has no settings path. Window rectangles go through the optional window interface.
 */
#include "settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "document/veld_doc.h"

namespace korvane {

namespace {

constexpr const char* kSystem = "System";
constexpr const char* kSonar = "Sonar";
constexpr const char* kView = "View";

template <typename T>
T Clamp(T v, T lo, T hi) {
    // Values below lo give lo and values above hi give hi; for example, Clamp(5, 0, 3) gives 3.
    return v < lo ? lo : (v > hi ? hi : v);
}

// Integers and floats are read the C way from the key's text; a missing key gives the
// default text.
int Int(const CIniFile& ini, const char* section, const char* key, const char* fallback) {
    // The fallback is a text and goes through the same parsing as file values, so defaults such as
    // "55." and "10.e-6" read as numbers.
    return LeadingInt(ini.GetString(section, key, fallback));
}
double Double(const CIniFile& ini, const char* section, const char* key, const char* fallback) {
    return LeadingDouble(ini.GetString(section, key, fallback));
}
// For the single-precision fields: a number beyond a float's range is no number either.
float Float(const CIniFile& ini, const char* section, const char* key, const char* fallback) {
    const double v = Double(ini, section, key, fallback);
    // Keeps the value when its magnitude fits a float; for example, 1e40 becomes 0, not infinity.
    return std::fabs(v) <= double(std::numeric_limits<float>::max()) ? float(v) : 0.0f;
}
// A rule of the form "other than 0, 1: d".
int Flag(const CIniFile& ini, const char* section, const char* key, const char* fallback,
         int otherwise) {
    const int v = Int(ini, section, key, fallback);
    // Any value other than 0 or 1 is replaced; for example, "7" with an otherwise value of 0 gives
    // 0.
    return (v == 0 || v == 1) ? v : otherwise;
}

// The whole number, however long: a cut-off text would read back as another value.
std::string Format(const char* pattern, double v) {
    // The first call only measures the text. The buffer is then sized to fit, so a value such as
    // 2250000 with "%.1f" is written whole as "2250000.0".
    const int size = std::snprintf(nullptr, 0, pattern, v);
    if (size <= 0) return {};
    std::string text(size_t(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, v);
    text.resize(size_t(size));
    return text;
}

// A key is written only when its formatted text is not empty.
void Put(CIniFile& ini, const char* section, const char* key, const std::string& text) {
    // An empty text leaves the file's key as it was. The result of WriteString is not checked, so
    // a value it refuses also leaves the key unchanged.
    if (!text.empty()) ini.WriteString(section, key, text);
}
void PutInt(CIniFile& ini, const char* section, const char* key, long long v) {
    // Written as plain decimal, so negative values keep their sign.
    Put(ini, section, key, std::to_string(v));
}

// Index of the range in the range table nearest to it.
int RangeIndexOf(float range) {
    // Scans the whole table for the smallest distance; only a strictly smaller distance replaces
    // the best, so on a tie the earlier entry wins. For example, with entries 2 and 4, a range of
    // 3 picks 2.
    int best = 0;
    for (int i = 1; i < int(RANGE_TABLE.size()); ++i) {
        if (std::fabs(RANGE_TABLE[size_t(i)] - range) < std::fabs(RANGE_TABLE[size_t(best)] - range)) {
            best = i;
        }
    }
    return best;
}

struct RectKeys {
    const char* left;
    const char* top;
    const char* right;
    const char* bottom;
};

WindowRect ReadRect(const CIniFile& ini, const RectKeys& k, const WindowRect& d) {
    // The document's current value becomes the fallback text, so a missing key keeps that edge as
    // it was.
    const auto get = [&](const char* key, int fallback) {
        return Int(ini, kView, key, std::to_string(fallback).c_str());
    };
    return {get(k.left, d.left), get(k.top, d.top), get(k.right, d.right), get(k.bottom, d.bottom)};
}

void WriteRect(CIniFile& ini, const RectKeys& k, const WindowRect& r) {
    PutInt(ini, kView, k.left, r.left);
    PutInt(ini, kView, k.top, r.top);
    PutInt(ini, kView, k.right, r.right);
    PutInt(ini, kView, k.bottom, r.bottom);
}

// ReadRect and WriteRect use the same key set for each window, so every rectangle is read back
// under the four keys it was written with.
constexpr RectKeys kFrameKeys{"Frame Left", "Frame Top", "Frame Right", "Frame Bottom"};
constexpr RectKeys kFileBarKeys{"FileDlgBar Left", "FileDlgBar Top", "FileDlgBar Right",
                                "FileDlgBar Bottom"};
constexpr RectKeys kFreqKeys{"FreqWin Left", "FreqWin Top", "FreqWin Right", "FreqWin Bottom"};
constexpr RectKeys kPpmrKeys{"PPMRDlg Left", "PPMRDlg Top", "PPMRDlg Right", "PPMRDlg Bottom"};
constexpr RectKeys kDiagKeys{"DiagWin Left", "DiagWin Top", "DiagWin Right", "DiagWin Bottom"};
constexpr RectKeys kSysInfoKeys{"SysInfoWin Left", "SysInfoWin Top", "SysInfoWin Right",
                                "SysInfoWin Bottom"};

}  // namespace

void CSettingsStore::LoadSettings() {
    // A document without a settings file (a tool, a test) keeps the values it has.
    if (m_doc.m_iniPath.empty()) return;
    CIniFile ini;
    // A missing or unreadable file reads as empty, so every value below takes its default.
    ini.Load(m_doc.m_iniPath);
    LoadSystem(ini);
    LoadSonar(ini);
    LoadView(ini);
    PlaceWindows();
    // Runs after all three sections are loaded, so it sees every loaded value.
    m_doc.ComputePingSize();
}

void CSettingsStore::LoadSystem(const CIniFile& ini) {
    CVeldDoc& d = m_doc;
    const char* s = kSystem;
    // An IP Address key that is present but empty keeps the document's address; a missing key
    // gives the default text.
    if (auto ip = ini.GetString(s, "IP Address", "192.168.0.2"); !ip.empty()) d.m_ipAddress = ip;
    // A head named on the command line holds for the whole run, whatever the file says.
    if (!d.m_headOverride.empty()) d.m_ipAddress = d.m_headOverride;
    d.m_outputAddress = ini.GetString(s, "IPAddress_Output1", "127.0.0.1");
    d.m_outputPort = Int(ini, s, "RemotePort_Output1", "4040");
    // Ports outside 0..8079 go back to 4040.
    if (d.m_outputPort < 0 || d.m_outputPort > 8079) d.m_outputPort = 4040;
    // The directories fall back to the document's current ones, and an empty text keeps them.
    if (auto dir = ini.GetString(s, "Read File Directory", d.m_readDirectory); !dir.empty()) {
        d.m_readDirectory = dir;
    }
    if (auto dir = ini.GetString(s, "Write File Directory", d.m_writeDirectory); !dir.empty()) {
        d.m_writeDirectory = dir;
    }
    d.m_autoFileSizeGB = Int(ini, s, "Enable AutoFileSize", "1");
    // Only 0 or 1 is kept, and anything else becomes 1. The recorder multiplies this value by 1
    // GiB for its split limit.
    if (d.m_autoFileSizeGB != 0 && d.m_autoFileSizeGB != 1) d.m_autoFileSizeGB = 1;
    d.m_units = Flag(ini, s, "Metric Scale", "0", 0);
    d.m_playbackSpeed = Int(ini, s, "Playback Speed", "100");
    // A speed outside 0..1000 becomes 10, not the default text's 100.
    if (d.m_playbackSpeed < 0 || d.m_playbackSpeed > 1000) d.m_playbackSpeed = 10;
    d.m_udpOutputP96 = Flag(ini, s, "UdpOutputP96", "1", 0);
    d.m_udpOutputB96 = Flag(ini, s, "UdpOutputB96", "0", 0);
    d.m_speedOfSound = Double(ini, s, "Speed of Sound", "1500");
    // A speed outside 1400..1600 becomes 1500; for example, "1480.5" stays as it is.
    if (d.m_speedOfSound < 1400 || d.m_speedOfSound > 1600) d.m_speedOfSound = 1500;
    d.m_enableSvInput = Int(ini, s, "EnableSVInput", "0");
    d.m_svComPort = Int(ini, s, "SVComPort", "5");
    // Port numbers outside 1..256 and baud rates outside 4800..115200 below fall back to their
    // default values.
    if (d.m_svComPort < 1 || d.m_svComPort > 256) d.m_svComPort = 5;
    d.m_svComPortBaud = Int(ini, s, "SVComPortBaud", "38400");
    if (d.m_svComPortBaud < 4800 || d.m_svComPortBaud > 115200) d.m_svComPortBaud = 38400;
    d.m_enablePrdInput = Flag(ini, s, "EnablePRDInput", "0", 0);
    d.m_prdComPort = Int(ini, s, "PRDComPort", "3");
    if (d.m_prdComPort < 1 || d.m_prdComPort > 256) d.m_prdComPort = 3;
    d.m_prdComPortBaud = Int(ini, s, "PRDComPortBaud", "38400");
    if (d.m_prdComPortBaud < 4800 || d.m_prdComPortBaud > 115200) d.m_prdComPortBaud = 38400;
    // Clamped to -180..180, with no fallback value.
    d.m_rotateImage = Clamp(Double(ini, s, "Rotate Image", "0.0"), -180.0, 180.0);
    d.m_enablePrdInputUdp = Flag(ini, s, "EnablePRDInputUDP", "0", 0);
    // With EnablePRDInput at 1, the UDP input is switched off whatever its key says.
    if (d.m_enablePrdInput == 1) d.m_enablePrdInputUdp = 0;
    d.m_cableCounterUdpPort = Int(ini, s, "PRDUdpPort", "25103");
    d.m_cableCounterReadTime = Int(ini, s, "CableCounterReadTime", "500");
    d.m_sentenceType = Int(ini, s, "SentenceType", "0");
    d.m_tempWarningThreshold = Double(ini, s, "Processor Temperature Warning Threshold", "55.");
    // Only an upper cap: values above 75 become 75, and lower values stay as read.
    if (d.m_tempWarningThreshold > 75) d.m_tempWarningThreshold = 75;
}

void CSettingsStore::LoadSonar(const CIniFile& ini) {
    CVeldDoc& d = m_doc;
    const char* s = kSonar;
    // The head's settings are loaded only in real time (run mode 0); in playback the document
    // keeps its current values for them.
    if (d.m_runMode == 0) {
        d.m_operatingRange = Float(ini, s, "Operating Range", "3");
        // A range under 0.5 rises to 0.5 before the nearest table entry is picked.
        if (d.m_operatingRange < 0.5f) d.m_operatingRange = 0.5f;
        Double(ini, s, "Range Offset", "0");
        d.m_rangeOffset = 0.0f;
        Double(ini, s, "SampleRes", "0.001");
        d.m_sampleResolution = 0.001f;
        d.m_operatingFrequency = Float(ini, s, "OpFreq", "2000000");
        d.m_normalFrequency = Float(ini, s, "NormalFreq", "2250000");
        // The limit is 12 only when the normal frequency equals 675000 exactly; any other value
        // gives 8.
        d.m_maxRangeIndexHiRes = d.m_normalFrequency == 675000.0f ? 12 : 8;
        // The index comes from the raised range, and the range is later replaced by that table
        // entry, so a range read from the file always ends up as an entry of the table.
        d.m_rangeIndex = RangeIndexOf(d.m_operatingRange);
        d.m_pulseLength = Float(ini, s, "PulseLength", "10.e-6");
        // A pulse length outside 0.00001..0.00003 becomes 0.00001.
        if (d.m_pulseLength < 0.00001f || d.m_pulseLength > 0.00003f) d.m_pulseLength = 0.00001f;
        d.m_absorption = Float(ini, s, "Absorption", "1.7");
        // The gain is a byte: its low 8 bits, then at most 20.
        const unsigned gain = unsigned(Int(ini, s, "Gain", "10")) & 0xFFu;
        d.m_startGain = uint8_t(std::min(gain, 20u));
        d.m_dataPoints = Int(ini, s, "DataPoints", "500");
        // Only 500 or 1000 is kept, and anything else becomes 1000. The display count and the
        // saved count both follow this value.
        if (d.m_dataPoints != 500 && d.m_dataPoints != 1000) d.m_dataPoints = 1000;
        d.m_displayDataPoints = d.m_dataPoints;
        Int(ini, s, "DataPointsSaved", "500");
        d.m_dataPointsSaved = d.m_dataPoints;
        Int(ini, s, "DataBits", "16");
        d.m_dataBits = 16;
        Int(ini, s, "Channels", "16");
        d.m_channels = 64;
        d.m_filter = Int(ini, s, "Filter", "1");
        Int(ini, s, "DataFormat", "7");
        d.m_dataFormat = 7;
        Int(ini, s, "MountingHolesUp", "0");
        d.m_mountingHolesUp = 0;
        d.m_xdcrForward = Flag(ini, s, "XdcrForward", "1", 0);
        Int(ini, s, "AutoParams", "1");
        d.m_autoParams = 1;
        // The range is always one of the table's.
        d.m_operatingRange = RANGE_TABLE[size_t(d.m_rangeIndex)];
    }
    // The keys from here on are read in both run modes.
    d.m_gainEqualization = Clamp(Int(ini, s, "Gain Equalization", "1"), 0, 1);
    Int(ini, s, "Mode", "2");
    d.m_imagingMode = 2;
    d.m_averageShots = Clamp(Int(ini, s, "Average", "3"), 0, 9);
    d.m_beamWidthMode = Clamp(Int(ini, s, "Beam Width", "3"), 0, 3);
    Int(ini, s, "Persistence", "0");
    d.m_persistence = 0;
    d.m_profileFilterType = Clamp(Int(ini, s, "ProfileFilterType", "1"), 0, 2);
    d.m_detectProfilePoints = Clamp(Int(ini, s, "DetectProfilePoints", "1"), 0, 1);
    d.m_profileDisplay = Clamp(Int(ini, s, "ProfileDisplay", "0"), 0, 3);
    Double(ini, s, "ProfileTiltAngle", "0.0");
    d.m_profileTiltAngle = 0.0f;
    d.m_ppMinRange = Float(ini, s, "PPMinRange", "0.0");
    d.m_ppMaxRange = Float(ini, s, "PPMaxRange", "10.0");
    d.m_dispPPMinMaxRange = Int(ini, s, "DispPPMinMaxRange", "0");
    d.m_ppMinLevel = Float(ini, s, "PPMinLevel", "0.25");
}

void CSettingsStore::LoadView(const CIniFile& ini) {
    CVeldDoc& d = m_doc;
    const char* s = kView;
    d.m_rangeMark = Clamp(Int(ini, s, "Range Mark", "1"), 0, 1);
    d.m_colorTable = Clamp(Int(ini, s, "ColorTable", "0"), 0, 8);
    d.m_sectorSize = Clamp(Int(ini, s, "Sector Size", "3"), 0, 3);
    // Sector size 0, 1, 2 or 3 gives an angle of 30, 60, 90 or 120.
    d.m_sectorAngle = 30.0f * float(d.m_sectorSize + 1);
    d.m_beamsIndexRequested = Clamp(Int(ini, s, "Beams Index", "1"), 0, 2);
    // Beams index 0, 1 or 2 requests 120, 240 or 480 beams per face.
    d.m_beamsPerFaceRequested = 120 << d.m_beamsIndexRequested;
    const unsigned gain = unsigned(Int(ini, s, "Disp Gain", "50")) & 0xFFu;
    // Takes the low byte, then clamps it to 1..100; for example, "0" gives 1, and "356" gives the
    // low byte 100.
    d.m_displayGain = uint8_t(Clamp(gain, 1u, 100u));
    // Float turns unusable text into 0, which the clamp then lifts to 0.5.
    d.m_zoom = Clamp(Float(ini, s, "Zoom", "1.0"), 0.5f, 2.0f);
    d.m_moveX = Clamp(Int(ini, s, "Move X", "0"), 0, 2000);
    d.m_moveY = Clamp(Int(ini, s, "Move Y", "0"), 0, 2000);
    d.m_showGrid = Clamp(Int(ini, s, "Show Grid", "1"), 0, 2);
    d.m_pointSize = Int(ini, s, "PointSize", "0");

    WindowRect frame = ReadRect(ini, kFrameKeys, d.m_frameRect);
    // Only the main frame is bounded: left and top to 0..1500, right and bottom to 500..3500. The
    // other rectangles are kept as read.
    frame.left = Clamp(frame.left, 0, 1500);
    frame.top = Clamp(frame.top, 0, 1500);
    frame.right = Clamp(frame.right, 500, 3500);
    frame.bottom = Clamp(frame.bottom, 500, 3500);
    d.m_frameRect = frame;
    d.m_fileBarRect = ReadRect(ini, kFileBarKeys, d.m_fileBarRect);
    d.m_freqWinRect = ReadRect(ini, kFreqKeys, d.m_freqWinRect);
    d.m_showDiagDlg = Int(ini, s, "ShowDiagDlg", "0");
    d.m_ppmrDlgRect = ReadRect(ini, kPpmrKeys, d.m_ppmrDlgRect);
    d.m_diagWinRect = ReadRect(ini, kDiagKeys, d.m_diagWinRect);
    d.m_sysInfoWinRect = ReadRect(ini, kSysInfoKeys, d.m_sysInfoWinRect);
}

void CSettingsStore::PlaceWindows() {
    // Without a window interface nothing is placed. Otherwise each rectangle is applied, and the
    // diagnostics window is shown or hidden by ShowDiagDlg.
    if (!m_windows) return;
    m_windows->Place(PlacedWindow::Main, m_doc.m_frameRect);
    m_windows->Place(PlacedWindow::Frequency, m_doc.m_freqWinRect);
    m_windows->Place(PlacedWindow::Diagnostics, m_doc.m_diagWinRect);
    m_windows->Show(PlacedWindow::Diagnostics, m_doc.m_showDiagDlg != 0);
    m_windows->Place(PlacedWindow::SonarInfo, m_doc.m_sysInfoWinRect);
}

void CSettingsStore::SaveSettings() {
    // Saving starts from the file on disk, so keys and comments this store does not write are
    // kept.
    if (m_doc.m_iniPath.empty()) return;
    CIniFile ini;
    ini.Load(m_doc.m_iniPath);
    SaveSystem(ini);
    SaveSonar(ini);
    SaveView(ini);
    // Set on every save, so a later good save clears an earlier failure.
    m_lastSaveFailed = !ini.Save(m_doc.m_iniPath);
}

void CSettingsStore::SaveSystem(CIniFile& ini) {
    const CVeldDoc& d = m_doc;
    const char* s = kSystem;
    const bool realTime = d.m_runMode == 0;
    // The command line's head is for this run only: the file keeps the operator's.
    if (d.m_headOverride.empty()) Put(ini, s, "IP Address", d.m_ipAddress);
    Put(ini, s, "IPAddress_Output1", d.m_outputAddress);
    PutInt(ini, s, "RemotePort_Output1", d.m_outputPort);
    Put(ini, s, "Read File Directory", d.m_readDirectory);
    Put(ini, s, "Write File Directory", d.m_writeDirectory);
    PutInt(ini, s, "Enable AutoFileSize", d.m_autoFileSizeGB);
    PutInt(ini, s, "Metric Scale", d.m_units);
    PutInt(ini, s, "Playback Speed", d.m_playbackSpeed);
    PutInt(ini, s, "UdpOutputP96", d.m_udpOutputP96);
    PutInt(ini, s, "UdpOutputB96", d.m_udpOutputB96);
    // These keys are written only in real time; in playback the file keeps whatever values it had.
    if (realTime) {
        Put(ini, s, "Speed of Sound", Format("%.1f", d.m_speedOfSound));
        PutInt(ini, s, "EnableSVInput", d.m_enableSvInput);
        PutInt(ini, s, "SVComPort", d.m_svComPort);
        PutInt(ini, s, "SVComPortBaud", d.m_svComPortBaud);
        PutInt(ini, s, "EnablePRDInput", d.m_enablePrdInput);
        PutInt(ini, s, "PRDComPort", d.m_prdComPort);
        PutInt(ini, s, "PRDComPortBaud", d.m_prdComPortBaud);
        Put(ini, s, "Rotate Image", Format("%.1f", d.m_rotateImage));
        PutInt(ini, s, "EnablePRDInputUDP", d.m_enablePrdInputUdp);
        PutInt(ini, s, "PRDUdpPort", d.m_cableCounterUdpPort);
        PutInt(ini, s, "CableCounterReadTime", d.m_cableCounterReadTime);
        PutInt(ini, s, "SentenceType", d.m_sentenceType);
    }
    Put(ini, s, "Processor Temperature Warning Threshold",
        Format("%.1f", d.m_tempWarningThreshold));
}

void CSettingsStore::SaveSonar(CIniFile& ini) {
    const CVeldDoc& d = m_doc;
    const char* s = kSonar;
    // Written only in real time, which matches LoadSonar reading them only then.
    if (d.m_runMode == 0) {
        Put(ini, s, "Operating Range", Format("%.1f", d.m_operatingRange));
        Put(ini, s, "Range Offset", Format("%.1f", d.m_rangeOffset));
        Put(ini, s, "SampleRes", Format("%.3f", d.m_sampleResolution));
        Put(ini, s, "OpFreq", Format("%.1f", d.m_operatingFrequency));
        Put(ini, s, "NormalFreq", Format("%.1f", d.m_normalFrequency));
        // "%f" gives six decimals, so the default 0.00001 is written as "0.000010".
        Put(ini, s, "PulseLength", Format("%f", d.m_pulseLength));
        Put(ini, s, "Absorption", Format("%.4f", d.m_absorption));
        PutInt(ini, s, "Gain", d.m_startGain);
        PutInt(ini, s, "DataPoints", d.m_dataPoints);
        PutInt(ini, s, "DataPointsSaved", d.m_dataPointsSaved);
        PutInt(ini, s, "DataBits", d.m_dataBits);
        PutInt(ini, s, "Channels", d.m_channels);
        PutInt(ini, s, "Filter", d.m_filter);
        PutInt(ini, s, "DataFormat", d.m_dataFormat);
        PutInt(ini, s, "MountingHolesUp", d.m_mountingHolesUp);
        PutInt(ini, s, "XdcrForward", d.m_xdcrForward);
        PutInt(ini, s, "AutoParams", d.m_autoParams);
    }
    PutInt(ini, s, "Gain Equalization", d.m_gainEqualization);
    PutInt(ini, s, "Mode", d.m_imagingMode);
    PutInt(ini, s, "Average", d.m_averageShots);
    // Writes the document's current beam count; LoadView reads the requested count from "Beams
    // Index" instead.
    PutInt(ini, s, "Beams", d.m_beamsPerFace);
    PutInt(ini, s, "Beam Width", d.m_beamWidthMode);
    PutInt(ini, s, "Freq Index", d.m_frequencyMode);
    PutInt(ini, s, "Persistence", d.m_persistence);
    PutInt(ini, s, "DetectProfilePoints", d.m_detectProfilePoints);
    PutInt(ini, s, "ProfileFilterType", d.m_profileFilterType);
    PutInt(ini, s, "ProfileDisplay", d.m_profileDisplay);
    Put(ini, s, "ProfileTiltAngle", Format("%.1f", d.m_profileTiltAngle));
    Put(ini, s, "PPMinRange", Format("%.2f", d.m_ppMinRange));
    Put(ini, s, "PPMaxRange", Format("%.2f", d.m_ppMaxRange));
    PutInt(ini, s, "DispPPMinMaxRange", d.m_dispPPMinMaxRange);
    Put(ini, s, "PPMinLevel", Format("%.2f", d.m_ppMinLevel));
}

void CSettingsStore::SaveView(CIniFile& ini) {
    CVeldDoc& d = m_doc;
    const char* s = kView;
    PutInt(ini, s, "ColorTable", d.m_colorTable);
    PutInt(ini, s, "Range Mark", d.m_rangeMark);
    PutInt(ini, s, "Sector Size", d.m_sectorSize);
    PutInt(ini, s, "Disp Gain", d.m_displayGain);
    PutInt(ini, s, "Beams Index", d.m_beamsIndexRequested);
    Put(ini, s, "Zoom", Format("%.2f", d.m_zoom));
    PutInt(ini, s, "Move X", d.m_moveX);
    PutInt(ini, s, "Move Y", d.m_moveY);
    PutInt(ini, s, "Show Grid", d.m_showGrid);
    PutInt(ini, s, "PointSize", d.m_pointSize);

    // Window groups from where the windows are now; a window off screen or collapsed
    // keeps its last good place.
    const auto rect = [&](PlacedWindow w) -> std::optional<WindowRect> {
        // With no window interface, or a window that gives no rectangle, the stored rectangle is
        // kept.
        return m_windows ? m_windows->ScreenRect(w) : std::nullopt;
    };
    // A rectangle is taken when its left and top are not below minCorner and its right and bottom
    // exceed minEdge; for example, a main frame with left -60 fails the -50 limit.
    const auto fits = [](const WindowRect& r, int minCorner, int minEdge) {
        return r.left >= minCorner && r.top >= minCorner && r.right > minEdge && r.bottom > minEdge;
    };
    // Each rectangle is stored in the document before it is written, so the document and the file
    // agree after a save.
    if (auto r = rect(PlacedWindow::Main); r && fits(*r, -50, 20)) d.m_frameRect = *r;
    WriteRect(ini, kFrameKeys, d.m_frameRect);
    if (auto r = rect(PlacedWindow::FileBar); r && fits(*r, -10, 20)) d.m_fileBarRect = *r;
    WriteRect(ini, kFileBarKeys, d.m_fileBarRect);
    if (auto r = rect(PlacedWindow::Frequency); r && fits(*r, -10, 20)) d.m_freqWinRect = *r;
    WriteRect(ini, kFreqKeys, d.m_freqWinRect);
    PutInt(ini, s, "ShowDiagDlg", d.m_showDiagDlg);
    // The profile range dialog only needs right and bottom above 0, a looser test than the other
    // windows' 20.
    if (auto r = rect(PlacedWindow::ProfileRange); r && fits(*r, -10, 0)) d.m_ppmrDlgRect = *r;
    WriteRect(ini, kPpmrKeys, d.m_ppmrDlgRect);
    if (auto r = rect(PlacedWindow::Diagnostics); r && fits(*r, -10, 20)) d.m_diagWinRect = *r;
    WriteRect(ini, kDiagKeys, d.m_diagWinRect);
    if (auto r = rect(PlacedWindow::SonarInfo); r && fits(*r, -10, 20)) d.m_sysInfoWinRect = *r;
    WriteRect(ini, kSysInfoKeys, d.m_sysInfoWinRect);
}

}  // namespace korvane
