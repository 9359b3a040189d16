/*
 * Checks the text lines of the head information and diagnostics windows, built by CSysInfoModel
 * and CDiagModel from a CVeldDoc over a FakePlatform. SetUp writes a status block through the
 * bytes store helpers at the wire::status offsets and puts "KVRU" in the chunk header; Refresh
 * then fills each labelled line, read back with Text. The tests check formatting, the skipping of
 * unused list entries, the fallback when no head report is present, and how often lines are
 * rewritten.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "document/bytes.h"
#include "document/veld_doc.h"
#include "fake_platform.h"
#include "info/info_windows.h"

namespace korvane {
namespace {

using namespace wire::status;

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The report came with a chunk of the head.
        std::memcpy(doc->m_chunkHeader.data(), "KVRU", 4);
        auto& b = doc->m_statusBlock;
        // The strings are copied with their terminating NUL, which ends each field's text.
        std::strcpy(reinterpret_cast<char*>(&b[kModel]), "KV-360 Sim");
        bytes::StoreU16(&b[kSerial], 257);
        bytes::StoreU16(&b[kReceiverSerial], 12);
        bytes::StoreU16(&b[kTransmitterSerial], 13);
        b[kIpAddress] = 127;
        b[kIpAddress + 3] = 1;
        std::strcpy(reinterpret_cast<char*>(&b[kSoftwareVersion]), "2.4.1");
        bytes::StoreU32(&b[kSonarCode], 36);
        // Just below 2.25 MHz, to show the information line rounds it to 2250000 Hz.
        bytes::StoreF32(&b[kNominalFrequency], 2249999.7f);
        bytes::StoreF32(&b[kMinFrequency], 2000000.0f);
        bytes::StoreF32(&b[kMaxFrequency], 2500000.0f);
        bytes::StoreF32(&b[kMaxRange], 40.0f);
        bytes::StoreF32(&b[kNativeResolution], 0.005f);
        bytes::StoreU32(&b[kStatusWord], 0x1A2B);
        // Zero and 0xFFFF entries are left out of the text; the first eight give "1  6  7" and the
        // last eight, with 11 at index 10, give the second line.
        const uint16_t filters[16] = {1, 0, 6, 0xFFFF, 7, 0, 0, 0, 0, 0, 11, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i) bytes::StoreU16(&b[kFilters + 2 * i], filters[i]);
        // Zero and negative resolutions are left out, leaving 0.001, 0.005 and then 0.01, shown as
        // 0.010.
        const float res[5] = {0.001f, 0.005f, 0.0f, -1.0f, 0.01f};
        for (int i = 0; i < 5; ++i) bytes::StoreF32(&b[kSampleResolutions + 4 * i], res[i]);
        // Zero counts are left out, leaving 500 and 1000 in the text below.
        const uint16_t points[6] = {500, 1000, 0, 2000, 0, 0};
        for (int i = 0; i < 6; ++i) bytes::StoreU16(&b[kDataPointCounts + 2 * i], points[i]);
        b[kDataBitWidths] = 8;
        b[kDataBitWidths + 1] = 16;
        b[kDataBitWidths + 2] = 32;
        bytes::StoreU16(&b[kDataFormats], 1);
        bytes::StoreU16(&b[kDataFormats + 2], 7);
        bytes::StoreF32(&b[kAmbientTemperature], 21.456f);
        bytes::StoreF32(&b[kProcessorTemperature], 48.5f);
        const float volts[6] = {1.0f, 1.8f, 1.0f, 1.8f, 1.0f, 1.35f};
        for (int i = 0; i < 6; ++i) bytes::StoreF32(&b[kVoltages + 4 * i], volts[i]);
    }

    // Declared before doc, so the platform is built first and destroyed last, outliving the
    // document that uses it.
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
};

TEST_F(InfoTest, SonarInformationLines) {
    CSysInfoModel info;
    // The second argument is the spacing, printed as given with seven decimals.
    info.Refresh(*doc, 0.0010556);
    const std::pair<const char*, const char*> expected[] = {
        {"Model", ":   KV-360 Sim"},
        {"Serial Number", ":   257 "},
        {"Rx Serial Number", ":   12 "},
        {"Tx Serial Number", ":   13 "},
        {"Spacing", ":   0.0010556 "},
        {"IP Address", ":   127.0.0.1"},
        {"Software Version", ":   2.4.1"},
        {"Hardware Version", ":   "},
        {"Sonar Code", ":   36 "},
        {"Normal Frequency", ":   2250000 Hz"},  // rounded
        {"Min Frequency", ":   2000000 Hz"},
        {"Max Range", ":   40.0 m"},
        {"Native Res", ":   0.005 "},
        {"Filter Supported", ":   1  6  7  "},
        {"Filter Supported (2)", ":   11  "},
        {"SampleRes Supported", ":   0.001 0.005 0.010 "},
        {"DataPoints Supported", ":   500 1000 "},
        {"DataBits Supported", ":   8 16 "},
        {"DataType Supported", ":   1 7 "},
    };
    for (const auto& [label, text] : expected) EXPECT_EQ(info.Text(label), text) << label;
    // Refresh also copies the reported values into the document's own fields.
    EXPECT_EQ(doc->m_headModel, "KV-360 Sim");
    EXPECT_EQ(doc->m_headSerialNumber, 257);
    EXPECT_FLOAT_EQ(doc->m_maxFrequency, 2500000.0f);
    EXPECT_FLOAT_EQ(doc->m_headNativeResolution, 0.005f);
}

TEST_F(InfoTest, NoReportFromTheHeadLeavesTheDocumentsFrequencyLimits) {
    // The window is filled when it is made, before any chunk has arrived.
    doc->m_chunkHeader.fill(0);
    doc->m_statusBlock.fill(0);
    const float minimum = doc->m_minFrequency, maximum = doc->m_maxFrequency;
    ASSERT_GT(maximum, minimum);
    CSysInfoModel info;
    info.Refresh(*doc, 0.0);
    EXPECT_EQ(info.Text("Max Frequency"), ":   0 Hz");
    EXPECT_FLOAT_EQ(doc->m_minFrequency, minimum);
    EXPECT_FLOAT_EQ(doc->m_maxFrequency, maximum);
    // A foreign chunk's header does not make the block a report either.
    std::memcpy(doc->m_chunkHeader.data(), "KVRD", 4);
    // A header starting "KVRD" is not a report either, so the maximum stays.
    info.Refresh(*doc, 0.0);
    EXPECT_FLOAT_EQ(doc->m_maxFrequency, maximum);
}

TEST_F(InfoTest, SpacingOfTheHeadFromItsSerialNumbersAndFrequency) {
    // Each case stores serial, receiver serial and nominal frequency, then expects
    // HeadElementSpacing's result as printed to seven decimals.
    struct Case {
        uint16_t serial, rxSerial;
        float nominal;
        const char* text;
    };
    const Case cases[] = {
        {10427, 1, 2250000.0f, ":   0.0003638 "},
        {9026, 10645, 2250000.0f, ":   0.0003571 "},
        {9026, 10646, 2250000.0f, ":   0.0003646 "},  // the default
        {10558, 1, 675000.0f, ":   0.0011070 "},
        {10427, 1, 675000.0f, ":   0.0010668 "},   // every other low-frequency head
    };
    for (const Case& c : cases) {
        bytes::StoreU16(&doc->m_statusBlock[kSerial], c.serial);
        bytes::StoreU16(&doc->m_statusBlock[kReceiverSerial], c.rxSerial);
        bytes::StoreF32(&doc->m_statusBlock[kNominalFrequency], c.nominal);
        CSysInfoModel info;
        // The spacing is computed from the document after the stores, then passed into Refresh.
        info.Refresh(*doc, HeadElementSpacing(*doc));
        EXPECT_EQ(info.Text("Spacing"), c.text) << c.serial << " " << c.nominal;
    }
}

TEST_F(InfoTest, UnusedFilterEntriesLeaveTheColonAlone) {
    for (int i = 0; i < 16; ++i) {
        // Every entry is 0 or 0xFFFF, so both filter lines keep only their colon and spaces.
        bytes::StoreU16(&doc->m_statusBlock[kFilters + 2 * i], i % 2 ? 0xFFFF : 0);
    }
    CSysInfoModel info;
    info.Refresh(*doc, 0.0);
    EXPECT_EQ(info.Text("Filter Supported"), ":   ");
    EXPECT_EQ(info.Text("Filter Supported (2)"), ":   ");
}

TEST_F(InfoTest, DiagnosticsStartWithNaAndFormatEveryLine) {
    CDiagModel diag;
    // Before any Refresh these lines read "n/a".
    for (const char* label : {"Status", "Sleep Time", "Loop Time", "RealTime PRF", "Freqency",
                              "Absorption (One_Way)", "Pulse Length"}) {
        EXPECT_EQ(diag.Text(label), ":   n/a") << label;
    }
    // The status word 0x1A2B comes from SetUp and prints as eight hex digits. Worked numbers: 10 m
    // over 1000 points is 1 cm, with the native 5 mm in brackets; 0.00003 s is 30 us; a 40 ms loop
    // is 1000 / 40 = 25 fps.
    doc->m_dataFormat = 7;
    doc->m_dataPoints = 1000;
    doc->m_dataBits = 16;
    doc->m_filter = 6;
    doc->m_operatingFrequency = 675000.0f;
    doc->m_absorption = 0.15f;
    doc->m_pulseLength = 0.00003f;
    doc->m_speedOfSound = 1487.25;
    doc->m_xdcrForward = 0;
    // With xdcrForward at 0 the transducer reads Aft, shown with the rotation of -90.0 degrees.
    doc->m_rotateImage = -90.0;
    doc->m_operatingRange = 10.0f;
    doc->m_loopTime = 40.0;
    diag.Refresh(*doc);
    const std::pair<const char*, const char*> expected[] = {
        {"Status", ":   0x 00001a2b"},
        {"Errors", ":   0x 00000000"},
        {"Command Type", ":   1.0"},
        {"Data Format", ":   7 = 64ch RAW I/Q Data "},
        {"Data Points", ":   1000 "},
        {"Data Bits", ":   16 "},
        {"Sample Resolution", ":   1cm (5mm)"},
        {"Filter Used", ":   6 = 150.0 kHz BW "},
        {"Freqency", ":   675.00 kHz "},
        {"Absorption (One_Way)", ":   0.15 dB/m"},
        {"Pulse Length", ":   30 us "},
        {"Sound V", ":   1487.25 m/s "},
        {"Transducer", ":   Aft ( -90.0 \xB0 )"},
        {"Transmit Delay", ":   0 ms"},
        {"Sleep Time", ":   0 ms"},
        {"Loop Time", ":   40 ms (25 fps)"},
        {"RealTime PRF", ":   0 ms (0 fps) "},
        {"Ambient Temperature", ":   21.46 \xB0" "C"},
        {"Processor Temperature", ":   48.50 \xB0" "C"},
        {"Fabric VCCint", ":   1.000 Vdc"},
        {"DDR VCC", ":   1.350 Vdc"},
    };
    for (const auto& [label, text] : expected) EXPECT_EQ(diag.Text(label), text) << label;
}

TEST_F(InfoTest, ValueTextsAtTheirEdges) {
    // Below 1 MHz the text is in kHz with two decimals, so 999999 Hz reads 1000.00 kHz; from 1 MHz
    // it switches to MHz with three.
    EXPECT_EQ(FrequencyText(2250000.0f), ":   2.250 MHz ");
    EXPECT_EQ(FrequencyText(999999.0f), ":   1000.00 kHz ");
    EXPECT_EQ(FrequencyText(1000000.0f), ":   1.000 MHz ");
    // 10 m over 1000 points is 10 mm: shown as 1cm when the native step is 5 mm, as 10mm when it
    // is 3 mm; with zero points the result is 0mm.
    EXPECT_EQ(SampleResolutionText(10.0f, 1000, 0.005f), ":   1cm (5mm)");
    EXPECT_EQ(SampleResolutionText(10.0f, 1000, 0.003f), ":   10mm (3mm)");
    EXPECT_EQ(SampleResolutionText(10.0f, 0, 0.003f), ":   0mm (3mm)") << "no division by zero";
    EXPECT_EQ(LoopTimeText(0.0, false), ":   0 ms (0 fps)");
    // 1000 / 3.5 is 285.7, shown as 285 fps, and the 3.5 ms shows as 3.
    EXPECT_EQ(LoopTimeText(3.5, false), ":   3 ms (285 fps)");
}

TEST_F(InfoTest, OnChangeLinesAreRewrittenOnlyWhenTheirValueChanges) {
    CDiagModel diag;
    diag.Refresh(*doc);
    diag.Refresh(*doc);
    // Two refreshes with nothing changed write these lines once, while Sound V is written on every
    // refresh.
    EXPECT_EQ(diag.Rewrites("Freqency"), 1);
    EXPECT_EQ(diag.Rewrites("Processor Temperature"), 1);
    EXPECT_EQ(diag.Rewrites("Sound V"), 2) << "always rewritten";
    doc->m_operatingFrequency = 2250000.0f;
    bytes::StoreF32(&doc->m_statusBlock[kProcessorTemperature], 49.0f);
    diag.Refresh(*doc);
    EXPECT_EQ(diag.Rewrites("Freqency"), 2);
    EXPECT_EQ(diag.Text("Freqency"), ":   2.250 MHz ");
    EXPECT_EQ(diag.Rewrites("Processor Temperature"), 2);
    EXPECT_EQ(diag.Rewrites("Ambient Temperature"), 1);
    // Run mode 1 makes Sleep Time show the playback speed, here 150 ms.
    doc->m_runMode = 1;
    doc->m_playbackSpeed = 150;
    diag.Refresh(*doc);
    EXPECT_EQ(diag.Text("Sleep Time"), ":   150 ms");
}

}  // namespace
}  // namespace korvane
