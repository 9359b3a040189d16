/*
 * Builds the text lines of the Sonar Information and Diagnostics windows from the document's
 * status block and operating parameters, and formats the shared value texts.
 * CSysInfoModel::Refresh rebuilds its whole list on each call and, once a head chunk header is
 * present, copies the head's description into the document. CDiagModel keeps a fixed list of lines
 * in kDiagLabels order, rewriting some on every refresh and others only when their value changes.
 * It counts each rewrite so the window can repaint just those lines. Lookups by label return
 * kEmpty or 0 when nothing matches.
 */
#include "info/info_windows.h"

#include <cstdio>

#include "document/veld_doc.h"
#include "document/wire_format.h"
#include "processing/beamformer.h"

namespace korvane {

namespace {

// Has static storage so that Find can return a reference to it for a missing label.
const std::string kEmpty;

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The first line whose label matches wins; a miss yields the shared empty string.
const std::string& Find(const std::vector<InfoLine>& lines, const std::string& label) {
    for (const InfoLine& l : lines) {
        if (l.label == label) return l.text;
    }
    return kEmpty;
}

// Must stay in the same order as DiagLine. The constructor pushes these labels in sequence and the
// enum values index the resulting lines, 25 of each.
constexpr const char* kDiagLabels[] = {
    "Status",           "Errors",           "Command Type",         "Data Format",
    "Data Points",      "Data Bits",        "Sample Resolution",    "Filter Used",
    "Freqency",         "Absorption (One_Way)", "Pulse Length",     "Sound V",
    "Transducer",       "Transmit Delay",   "Sleep Time",           "Loop Time",
    "RealTime PRF",     "Ambient Temperature", "Processor Temperature", "Fabric VCCint",
    "Fabric VCCaux",    "Processor VCCint", "Processor VCCaux",     "BRAM VCC",
    "DDR VCC",
};
enum DiagLine : size_t {
    kStatus, kErrors, kCommandType, kDataFormat, kDataPoints, kDataBits, kSampleRes, kFilter,
    kFrequency, kAbsorption, kPulse, kSoundV, kTransducer, kTransmitDelay, kSleep, kLoop, kPrf,
    kAmbient, kProcessor, kFabricInt, kFabricAux, kProcInt, kProcAux, kBram, kDdr, kDiagCount
};

}  // namespace

double HeadElementSpacing(const CVeldDoc& doc) {
    const wire::HeadStatus s(doc.m_statusBlock);
    return ElementSpacing(s.SerialNumber(), s.ReceiverSerialNumber(), s.NominalFrequency());
}

std::string FrequencyText(float hertz) {
    // Below 1 MHz the value is shown in kHz with two decimals, otherwise in MHz with three. 675000
    // gives ":   675.00 kHz " and 1200000 gives ":   1.200 MHz ".
    if (hertz < 1000000.0f) return Format(":   %.2f kHz ", double(hertz) / 1000.0);
    return Format(":   %.3f MHz ", double(hertz) / 1000000.0);
}

std::string SampleResolutionText(float range, int dataPoints, float nativeResolution) {
    // n is the native resolution rounded to whole millimetres, and c is the range covered by one
    // data point. Zero or negative data points give c = 0 instead of a division.
    const int n = int(nativeResolution * 1000.0f + 0.5f);
    const float c = dataPoints > 0 ? range / float(dataPoints) : 0.0f;
    // Above 4 mm the cell is shown in cm. Range 50 with 500 points and native 0.0075 gives c = 0.1
    // and n = 8, so ":   10cm (8mm)". With native 0.003, n = 3 and the text is ":   100mm (3mm)".
    if (n > 4) return Format(":   %dcm (%dmm)", int(c * 100.0f + 0.5f), n);
    return Format(":   %dmm (%dmm)", int(c * 1000.0f + 0.5f), n);
}

std::string LoopTimeText(double ms, bool trailingSpaceWhenIdle) {
    // The negated test also catches zero, negative and NaN times, so the division below never sees
    // them. The flag only decides the trailing space.
    if (!(ms > 0.0)) return trailingSpaceWhenIdle ? ":   0 ms (0 fps) " : ":   0 ms (0 fps)";
    // Both values are truncated: 40 ms gives ":   40 ms (25 fps)" and 33.9 ms gives ":   33 ms (29
    // fps)".
    return Format(":   %d ms (%d fps)", int(ms), int(1000.0 / ms));
}

void CSysInfoModel::Refresh(CVeldDoc& doc, double spacing) {
    const wire::HeadStatus s(doc.m_statusBlock);
    // Lines are rebuilt from scratch, so references returned earlier by Text no longer hold after
    // this call.
    m_lines.clear();
    const auto add = [&](const char* label, std::string text) {
        m_lines.push_back({label, std::move(text)});
    };
    add("Model", ":   " + s.ModelName());
    add("Serial Number", Format(":   %d ", s.SerialNumber()));
    add("Rx Serial Number", Format(":   %d ", s.ReceiverSerialNumber()));
    add("Tx Serial Number", Format(":   %d ", s.TransmitterSerialNumber()));
    add("Rx Xdcr Type", Format(":   %d ", int(s.ReceiveTransducer())));
    add("Tx Xdcr Type", Format(":   %d ", int(s.TransmitTransducer())));
    add("Spacing", Format(":   %.7f ", spacing));
    const auto ip = s.IpAddress();
    add("IP Address", Format(":   %d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]));
    add("Hardware Version", ":   " + s.HardwareVersion());
    add("Hardware Ver Date", ":   " + s.HardwareDate());
    add("Software Version", ":   " + s.SoftwareVersion());
    add("Software Ver Date", ":   " + s.SoftwareDate());
    add("MicroCtrl SW Ver", ":   " + s.MicroVersion());
    add("Sonar Code", Format(":   %d ", int(s.SonarCode())));
    add("Normal Frequency", Format(":   %d Hz", int(s.NominalFrequency() + 0.5f)));
    add("Min Frequency", Format(":   %d Hz", int(s.MinFrequency())));
    add("Max Frequency", Format(":   %d Hz", int(s.MaxFrequency())));
    add("Min Range", Format(":   %.1f m", double(s.MinRange())));
    add("Max Range", Format(":   %.1f m", double(s.MaxRange())));
    add("Native Res", Format(":   %.3f ", double(s.NativeResolution())));
    const auto filters = s.Filters();
    // The sixteen filter codes are split into two lines of eight, skipping entries that are 0 or
    // 0xFFFF. Each shown code is followed by two spaces.
    for (int half = 0; half < 2; ++half) {
        std::string text = ":   ";
        for (int i = 8 * half; i < 8 * half + 8; ++i) {
            if (filters[size_t(i)] != 0 && filters[size_t(i)] != 0xFFFF) {
                text += Format("%d  ", filters[size_t(i)]);
            }
        }
        add(half == 0 ? "Filter Supported" : "Filter Supported (2)", text);
    }
    // The same string is reset to ":   " before each list, and entries outside the ranges that
    // HeadStatus marks as used are dropped.
    std::string text = ":   ";
    for (float r : s.SampleResolutions()) {
        if (r > 0.0f) text += Format("%.3f ", double(r));
    }
    add("SampleRes Supported", text);
    text = ":   ";
    for (uint16_t n : s.DataPointCounts()) {
        if (n >= 1 && n <= 1000) text += Format("%d ", n);
    }
    add("DataPoints Supported", text);
    text = ":   ";
    for (uint8_t b : s.DataBitWidths()) {
        if (b >= 1 && b <= 16) text += Format("%d ", b);
    }
    add("DataBits Supported", text);
    text = ":   ";
    for (uint16_t f : s.DataFormats()) {
        if (f != 0) text += Format("%d ", f);
    }
    add("DataType Supported", text);

    // The window is filled once when it is made, long before the head has said anything:
    // an empty report must not wipe the frequency limits the document starts with (a
    // frequency clamped to 0..0 Hz), so the head's description is kept only from a
    // report that came with a chunk of the head.
    if (!wire::IsPingChunk(doc.m_chunkHeader)) return;
    doc.m_normalFrequency = s.NominalFrequency();
    doc.m_minFrequency = s.MinFrequency();
    doc.m_maxFrequency = s.MaxFrequency();
    doc.m_headModel = s.ModelName();
    doc.m_headHardwareVersion = s.HardwareVersion();
    doc.m_headSoftwareVersion = s.SoftwareVersion();
    doc.m_headMicroVersion = s.MicroVersion();
    doc.m_headSerialNumber = s.SerialNumber();
    doc.m_headRxSerialNumber = s.ReceiverSerialNumber();
    doc.m_headTxSerialNumber = s.TransmitterSerialNumber();
    doc.m_headSonarCode = s.SonarCode();
    doc.m_headRxXdcrType = s.ReceiveTransducer();
    doc.m_headTxXdcrType = s.TransmitTransducer();
    doc.m_headMinRange = s.MinRange();
    doc.m_headMaxRange = s.MaxRange();
    doc.m_headNativeResolution = s.NativeResolution();
}

const std::string& CSysInfoModel::Text(const std::string& label) const { return Find(m_lines, label); }

// Lines are created once in label order and never added or removed, so DiagLine values stay valid
// indexes into both vectors.
CDiagModel::CDiagModel() : m_rewrites(kDiagCount, 0) {
    for (const char* label : kDiagLabels) m_lines.push_back({label, ""});
    // Until the first refresh, these say so.
    for (size_t i : {kStatus, kSleep, kLoop, kPrf, kFrequency, kAbsorption, kPulse}) {
        m_lines[i].text = ":   n/a";
    }
}

void CDiagModel::Set(size_t index, std::string text) {
    // A rewrite is counted even when the new text equals the old one.
    m_lines[index].text = std::move(text);
    ++m_rewrites[index];
}

template <typename T>
void CDiagModel::SetOnChange(size_t index, std::optional<T>& shown, T value, std::string text) {
    // An empty optional means nothing has been shown yet, so the first refresh always writes.
    // After that, equal values are skipped by exact comparison, and a NaN float never compares
    // equal, so it is rewritten every time.
    if (shown && *shown == value) return;
    shown = value;
    Set(index, std::move(text));
}

void CDiagModel::Refresh(const CVeldDoc& d) {
    const wire::HeadStatus s(d.m_statusBlock);
    // Lines set through Set are rewritten on every refresh. For example, a status word of 0x1A
    // reads ":   0x 0000001a".
    Set(kStatus, Format(":   0x %08x", s.StatusWord()));
    Set(kErrors, Format(":   0x %08x", s.ErrorWord()));
    // The value is the constant 1.0, so this line is written on the first refresh only.
    SetOnChange(kCommandType, m_commandType, 1.0f, Format(":   %.1f", 1.0));
    SetOnChange(kDataFormat, m_dataFormat, d.m_dataFormat, wire::DataFormatText(d.m_dataFormat));
    SetOnChange(kDataPoints, m_dataPoints, d.m_dataPoints, Format(":   %d ", d.m_dataPoints));
    SetOnChange(kDataBits, m_dataBits, d.m_dataBits, Format(":   %d ", d.m_dataBits));
    Set(kSampleRes, SampleResolutionText(d.m_operatingRange, d.m_dataPoints, s.NativeResolution()));
    SetOnChange(kFilter, m_filter, d.m_filter, wire::FilterText(d.m_filter));
    SetOnChange(kFrequency, m_frequency, d.m_operatingFrequency, FrequencyText(d.m_operatingFrequency));
    SetOnChange(kAbsorption, m_absorption, d.m_absorption,
                Format(":   %.2f dB/m", double(d.m_absorption)));
    // The pulse length in seconds becomes whole microseconds, rounded, so 0.0001 gives ":   100 us
    // ".
    Set(kPulse, Format(":   %d us ", int(d.m_pulseLength * 1000000.0f + 0.5f)));
    Set(kSoundV, Format(":   %.2f m/s ", d.m_speedOfSound));
    Set(kTransducer, Format(d.m_xdcrForward ? ":   Fwd ( %.1f \xB0 )" : ":   Aft ( %.1f \xB0 )",
                            d.m_rotateImage));
    SetOnChange(kTransmitDelay, m_transmitDelay, d.m_transmitDelay,
                Format(":   %d ms", int(d.m_transmitDelay)));
    // Shows the playback speed only in run mode 1, and 0 ms otherwise.
    Set(kSleep, Format(":   %d ms", d.m_runMode == 1 ? d.m_playbackSpeed : 0));
    Set(kLoop, LoopTimeText(d.m_loopTime, false));
    Set(kPrf, LoopTimeText(d.m_realTimeLoopTime, true));

    const float ambient = s.AmbientTemperature();
    const float processor = s.ProcessorTemperature();
    // m_environment slots 0 and 1 remember the two temperatures, and slots 2 to 7 the six
    // voltages.
    SetOnChange(kAmbient, m_environment[0], ambient, Format(":   %.2f \xB0" "C", double(ambient)));
    SetOnChange(kProcessor, m_environment[1], processor, Format(":   %.2f \xB0" "C", double(processor)));
    const auto volts = s.Voltages();
    for (size_t i = 0; i < 6; ++i) {
        // kFabricInt + i walks the six voltage lines, which follow the order of Voltages.
        SetOnChange(kFabricInt + i, m_environment[2 + i], volts[i], Format(":   %.3f Vdc", double(volts[i])));
    }
}

const std::string& CDiagModel::Text(const std::string& label) const { return Find(m_lines, label); }

// Linear search by label; an unknown label reports 0 rewrites.
int CDiagModel::Rewrites(const std::string& label) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].label == label) return m_rewrites[i];
    }
    return 0;
}

}  // namespace korvane
