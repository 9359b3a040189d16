/*
 * Drives CHeadEngine directly, without sockets, to check the 1024-byte status block that its chunk
 * zero carries. StatusEngine feeds one ping's commands, keeps only chunk zero's reply and copies
 * the block out of it at byte 1152; StatusSeen then reads it through wire::HeadStatus, the
 * program's own reader. One test sets every HeadStatusValues field and expects it back, one checks
 * the defaults, and a parameterised test runs 3000 pings to see the sensor readings drift slowly
 * within bands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <span>

#include "command_bytes.h"
#include "document/wire_format.h"
#include "headsim/head_engine.h"

namespace korvane::headsim::test {
namespace {

// The status block of the chunk 0 that answers one command, read back with the
// program's own reader.
struct StatusSeen {
    // Zero-initialised, so when no reply comes the reader sees an all-zero block.
    std::array<uint8_t, 1024> block{};
    wire::HeadStatus View() const {
        // The span has a fixed extent of exactly 1024 bytes, matching the block.
        return wire::HeadStatus(std::span<const uint8_t, 1024>(block));
    }
};

class StatusEngine {
  public:
    // The echo source takes the config's seed; no violation callback is given.
    explicit StatusEngine(EngineConfig config)
        : m_engine(config, std::make_unique<CNoiseEchoSource>(config.seed), nullptr) {}
    // Chunk zero's reply is the only one kept; the follow-on replies are pulled and dropped so
    // that the engine ends the ping.
    StatusSeen NextPing() {
        m_engine.Feed(ChunkZero(Command::Geometry(1, 500)));
        Reply r;
        StatusSeen s;
        // The status block is the 1024 bytes starting 1152 bytes into chunk zero.
        if (m_engine.NextReply(r)) std::copy_n(r.chunk.begin() + 1152, 1024, s.block.begin());
        // Let the ping end, so the next command is a new ping in every respect.
        for (int k = 1; k < m_engine.Layout().chunksPerPing; ++k) {
            // The loop length comes from the engine's own layout, so it follows the geometry fed
            // above.
            m_engine.Feed(FollowOn(k, 1));
            m_engine.NextReply(r);
        }
        return s;
    }

  private:
    CHeadEngine m_engine;
};

TEST(HeadStatusBlock, ReadsBackThroughTheProgramsReaderAsSet) {
    EngineConfig config;
    // With drift off the readings come back exactly as set, which lets the equality checks below
    // hold.
    config.driftSensors = false;
    HeadStatusValues& v = config.status;
    // Longer than 63 characters, so the block keeps only the first 63.
    v.model = "Test head with a model name that fills most of its sixty-four bytes!!";
    v.serialNumber = 10427;
    v.receiverSerialNumber = 10645;
    v.transmitterSerialNumber = 0xBEEF;
    v.ipAddress = {127, 0, 0, 1};
    v.hardwareVersion = "HW 9";
    v.hardwareDate = "2019-02-28";
    v.softwareVersion = "SW 8.1";
    v.softwareDate = "2020-01-01";
    v.microVersion = "uC 2";
    v.sonarCode = 0x12345678;
    v.nominalFrequency = 675000.0f;
    v.minFrequency = 600000.0f;
    v.maxFrequency = 700000.0f;
    v.minRange = 0.25f;
    v.maxRange = 120.0f;
    v.receiveTransducer = 7;
    v.transmitTransducer = 9;
    v.nativeResolution = 0.005f;
    v.errorWord = 0xDEADBEEF;
    v.statusWord = 0x80000001;
    // Entries such as 0, 0xFFFF and a negative resolution must come back unchanged: the reader
    // returns whole arrays, used slots or not.
    v.filters = {2, 0xFFFF, 11, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF};
    v.sampleResolutions = {0.01f, 0.0f, -1.0f, 0.002f, 0.0f};
    v.dataPointCounts = {1000, 500, 250, 0, 1200, 0};
    v.dataBitWidths = {16, 8, 0, 32};
    v.dataFormats = {7, 1, 3, 0, 0, 0};
    v.ambientTemperature = 21.5f;
    v.processorTemperature = 57.25f;
    v.voltages = {0.95f, 1.75f, 1.05f, 1.85f, 0.99f, 1.5f};

    StatusEngine engine(config);
    const StatusSeen seen = engine.NextPing();
    const wire::HeadStatus s = seen.View();
    // The model is cut to leave room for its NUL.
    EXPECT_EQ(s.ModelName(), v.model.substr(0, 63));
    EXPECT_EQ(s.SerialNumber(), 10427);
    EXPECT_EQ(s.ReceiverSerialNumber(), 10645);
    EXPECT_EQ(s.TransmitterSerialNumber(), 0xBEEF);
    EXPECT_EQ(s.IpAddress(), (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(s.HardwareVersion(), "HW 9");
    EXPECT_EQ(s.HardwareDate(), "2019-02-28");
    EXPECT_EQ(s.SoftwareVersion(), "SW 8.1");
    EXPECT_EQ(s.SoftwareDate(), "2020-01-01");
    EXPECT_EQ(s.MicroVersion(), "uC 2");
    EXPECT_EQ(s.SonarCode(), 0x12345678u);
    EXPECT_EQ(s.NominalFrequency(), 675000.0f);
    EXPECT_EQ(s.MinFrequency(), 600000.0f);
    EXPECT_EQ(s.MaxFrequency(), 700000.0f);
    EXPECT_EQ(s.MinRange(), 0.25f);
    EXPECT_EQ(s.MaxRange(), 120.0f);
    EXPECT_EQ(s.ReceiveTransducer(), 7u);
    EXPECT_EQ(s.TransmitTransducer(), 9u);
    EXPECT_EQ(s.NativeResolution(), 0.005f);
    EXPECT_EQ(s.ErrorWord(), 0xDEADBEEFu);
    EXPECT_EQ(s.StatusWord(), 0x80000001u);
    EXPECT_EQ(s.Filters(), v.filters);
    EXPECT_EQ(s.SampleResolutions(), v.sampleResolutions);
    EXPECT_EQ(s.DataPointCounts(), v.dataPointCounts);
    EXPECT_EQ(s.DataBitWidths(), v.dataBitWidths);
    EXPECT_EQ(s.DataFormats(), v.dataFormats);
    EXPECT_EQ(s.AmbientTemperature(), 21.5f);
    EXPECT_EQ(s.ProcessorTemperature(), 57.25f);
    // Beyond the set fields, the bytes at offsets 70, 71, 76, 87, 356, 359, 480 and 1023 must read
    // zero.
    EXPECT_EQ(s.Voltages(), v.voltages);
    // Bytes without a meaning stay zero.
    for (int i : {70, 71, 76, 87, 356, 359, 480, 1023}) EXPECT_EQ(seen.block[i], 0) << i;
}

// What the default head reports, read as the program reads it.
TEST(HeadStatusBlock, DefaultsDescribeA2250kHzHead) {
    // A default config, drift included; only values that do not drift are checked.
    StatusEngine engine(EngineConfig{});
    const auto seen = engine.NextPing();
    const auto s = seen.View();
    EXPECT_FALSE(s.ModelName().empty());
    EXPECT_EQ(s.IpAddress(), (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(s.NominalFrequency(), 2250000.0f);
    EXPECT_EQ(s.MinFrequency(), 2000000.0f);
    EXPECT_EQ(s.MaxFrequency(), 2500000.0f);
    EXPECT_LT(s.MinRange(), s.MaxRange());
    const auto filters = s.Filters();
    // Each of 1, 6 and 7 must appear somewhere in the filter list; order is not checked.
    for (uint16_t f : {1, 6, 7})
        EXPECT_NE(std::find(filters.begin(), filters.end(), f), filters.end()) << f;
    EXPECT_EQ(s.SampleResolutions(), (std::array<float, 5>{0.001f, 0.005f, 0.01f, 0.0f, 0.0f}));
    const auto points = s.DataPointCounts();
    // Exactly one slot holds each value; the other slots are not checked.
    EXPECT_EQ(std::count(points.begin(), points.end(), 500), 1);
    EXPECT_EQ(std::count(points.begin(), points.end(), 1000), 1);
    const auto bits = s.DataBitWidths();
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 8), 1);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 16), 1);
    const auto formats = s.DataFormats();
    EXPECT_EQ(std::count(formats.begin(), formats.end(), 1), 1);
    EXPECT_EQ(std::count(formats.begin(), formats.end(), 7), 1);
}

// Names a case and gives the band the processor reading must stay in.
struct DriftCase {
    const char* name;
    bool overTemperature;
    float processorLow, processorHigh;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorDrift : public ::testing::TestWithParam<DriftCase> {};

// Over a long run the readings move, slowly, and never leave plausible bands: a
// processor that the program must not warn about (55 C is its threshold), or, with
// --over-temperature, one it must warn about on every ping.
TEST_P(SensorDrift, ReadingsWanderSlowlyWithinTheirBands) {
    EngineConfig config;
    // A fixed seed makes the 3000-ping run repeat the same readings.
    config.seed = 42;
    // 60 C puts the reading above the 55 C threshold; the case's band of 58 to 62 C lets it wander
    // around that.
    if (GetParam().overTemperature) config.status.processorTemperature = 60.0f;
    StatusEngine engine(config);
    // Each voltage must stay within 2% of its nominal; for 1.8 V that is plus or minus 0.036 V.
    const std::array<float, 6> nominal{1.0f, 1.8f, 1.0f, 1.8f, 1.0f, 1.35f};

    float lowest = 1e9f, highest = -1e9f;
    float previousProcessor = 0;
    float largestStep = 0;
    for (int ping = 0; ping < 3000; ++ping) {
        const auto seen = engine.NextPing();
        const auto s = seen.View();
        const float ambient = s.AmbientTemperature();
        const float processor = s.ProcessorTemperature();
        EXPECT_GE(ambient, 35.0f);
        EXPECT_LE(ambient, 41.0f);
        EXPECT_GE(processor, GetParam().processorLow);
        EXPECT_LE(processor, GetParam().processorHigh);
        const auto volts = s.Voltages();
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(volts[i], nominal[i], nominal[i] * 0.02f) << i;
        // The change between consecutive pings, measured from the second ping on.
        if (ping > 0) largestStep = std::max(largestStep, std::fabs(processor - previousProcessor));
        previousProcessor = processor;
        lowest = std::min(lowest, processor);
        highest = std::max(highest, processor);
        // Stops at the first failure so a broken band does not report thousands of times.
        if (::testing::Test::HasFailure()) break;
    }
    // Over the run the reading must span more than 0.3 C yet never move 0.25 C or more in one
    // ping.
    EXPECT_GT(highest - lowest, 0.3f) << "the temperature drifts";
    EXPECT_LT(largestStep, 0.25f) << "slowly, not in jumps";
}

// The name lambda gives the instances the case names, "Normal" and "OverTemperature".
INSTANTIATE_TEST_SUITE_P(Heads, SensorDrift,
                         ::testing::Values(DriftCase{"Normal", false, 41.0f, 45.0f},
                                           DriftCase{"OverTemperature", true, 58.0f, 62.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::headsim::test
