/*
 * Answers whether the simulated head accepts a setting the program asks for, writes the head's
 * self-description into the fixed 1024-byte status block, and makes the temperature and voltage
 * readings drift from ping to ping. The Supports checks search the same lists that WriteHeadStatus
 * publishes, so the head accepts only what it advertises, minus the entries that mark unused
 * slots. CSensorDrift keeps one offset per reading between calls, and each Step moves those
 * offsets and rewrites the eight sensor fields of the values it is given.
 */
#include "headsim/head_status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/bytes.h"
#include "document/wire_format.h"

namespace korvane::headsim {

using bytes::StoreF32;
using bytes::StoreU16;
using bytes::StoreU32;
namespace st = wire::status;

bool HeadStatusValues::SupportsFilter(uint32_t code) const {
    // 0 and 0xFFFF fill the unused slots of the filter list, so they must never match even though
    // the list contains them.
    if (code == 0 || code == 0xFFFF) return false;
    return std::find(filters.begin(), filters.end(), code) != filters.end();
}

bool HeadStatusValues::SupportsDataPoints(int points) const {
    // Zeros pad the list, so counts of zero or less never match, and anything above 1000 is
    // refused even if it were listed.
    if (points <= 0 || points > 1000) return false;
    return std::find(dataPointCounts.begin(), dataPointCounts.end(), points) !=
           dataPointCounts.end();
}

bool HeadStatusValues::SupportsDataFormat(int format) const {
    // 0 pads the format list, so it cannot count as a supported format.
    if (format == 0) return false;
    return std::find(dataFormats.begin(), dataFormats.end(), format) != dataFormats.end();
}

bool HeadStatusValues::SupportsSampleResolution(float metres) const {
    // 0 is accepted outright, and the r > 0 test below stops the 0.0 padding entries from matching
    // a tiny non-zero value such as 1e-7.
    if (metres == 0.0f) return true;
    // The program sends the float it read from our own list back, so an exact match is
    // expected; the tolerance only forgives a value that went through a text file.
    return std::any_of(sampleResolutions.begin(), sampleResolutions.end(),
                       [&](float r) { return r > 0.0f && std::fabs(r - metres) <= 1e-6f; });
}

namespace {

// Copies at most width - 1 bytes and writes no terminator itself. It relies on the block already
// being zeroed, so a 70-character model in a 64-byte field keeps its first 63 characters followed
// by a zero byte.
void StoreText(std::span<uint8_t, 1024> block, int offset, int width, const std::string& text) {
    // Always leaves room for the terminating NUL.
    const size_t n = std::min(text.size(), size_t(width - 1));
    std::memcpy(&block[offset], text.data(), n);
}

}  // namespace

void WriteHeadStatus(const HeadStatusValues& v, std::span<uint8_t, 1024> block) {
    // Zeroing must come before every store, because it supplies the text terminators and the zero
    // bytes between fields.
    std::fill(block.begin(), block.end(), uint8_t(0));
    uint8_t* b = block.data();
    StoreText(block, st::kModel, 64, v.model);
    StoreU16(b + st::kSerial, v.serialNumber);
    StoreU16(b + st::kReceiverSerial, v.receiverSerialNumber);
    StoreU16(b + st::kTransmitterSerial, v.transmitterSerialNumber);
    // The four address bytes go in array order, with no byte-order conversion.
    std::memcpy(b + st::kIpAddress, v.ipAddress.data(), 4);
    StoreText(block, st::kHardwareVersion, 64, v.hardwareVersion);
    StoreText(block, st::kHardwareDate, 20, v.hardwareDate);
    StoreText(block, st::kSoftwareVersion, 64, v.softwareVersion);
    StoreText(block, st::kSoftwareDate, 20, v.softwareDate);
    StoreText(block, st::kMicroVersion, 64, v.microVersion);
    StoreU32(b + st::kSonarCode, v.sonarCode);
    StoreF32(b + st::kNominalFrequency, v.nominalFrequency);
    StoreF32(b + st::kMinFrequency, v.minFrequency);
    StoreF32(b + st::kMaxFrequency, v.maxFrequency);
    StoreF32(b + st::kMinRange, v.minRange);
    StoreF32(b + st::kMaxRange, v.maxRange);
    StoreU32(b + st::kReceiveTransducer, v.receiveTransducer);
    StoreU32(b + st::kTransmitTransducer, v.transmitTransducer);
    StoreF32(b + st::kNativeResolution, v.nativeResolution);
    StoreU32(b + st::kErrorWord, v.errorWord);
    StoreU32(b + st::kStatusWord, v.statusWord);
    // Every array is written whole, padding included, so the program sees the same unused markers
    // that the Supports checks skip.
    for (int i = 0; i < 16; ++i) StoreU16(b + st::kFilters + 2 * i, v.filters[i]);
    for (int i = 0; i < 5; ++i)
        StoreF32(b + st::kSampleResolutions + 4 * i, v.sampleResolutions[i]);
    for (int i = 0; i < 6; ++i) StoreU16(b + st::kDataPointCounts + 2 * i, v.dataPointCounts[i]);
    for (int i = 0; i < 4; ++i) b[st::kDataBitWidths + i] = v.dataBitWidths[i];
    for (int i = 0; i < 6; ++i) StoreU16(b + st::kDataFormats + 2 * i, v.dataFormats[i]);
    StoreF32(b + st::kAmbientTemperature, v.ambientTemperature);
    StoreF32(b + st::kProcessorTemperature, v.processorTemperature);
    for (int i = 0; i < 6; ++i) StoreF32(b + st::kVoltages + 4 * i, v.voltages[i]);
}

// The seed is mixed with a constant before seeding. For the 1.8 V rail the half-width is 1.8 x
// 0.015 = 0.027 V.
CSensorDrift::CSensorDrift(const HeadStatusValues& centre, uint32_t seed)
    : m_rng(seed ^ 0x5EED7EA7u) {
    // Temperatures wander by a few degrees, supply rails by 1.5 percent.
    m_bands[0] = {centre.ambientTemperature, 3.0f};
    m_bands[1] = {centre.processorTemperature, 2.0f};
    for (int i = 0; i < 6; ++i) m_bands[2 + i] = {centre.voltages[i], centre.voltages[i] * 0.015f};
}

void CSensorDrift::Step(HeadStatusValues& v) {
    std::normal_distribution<float> unit(0.0f, 1.0f);
    // With w = 3 the step noise has standard deviation 0.06, and the 0.995 pull back settles the
    // spread near 0.02 w / sqrt(1 - 0.995^2), about 0.2 w or 0.6 degrees, well inside the clamp.
    for (size_t i = 0; i < m_bands.size(); ++i) {
        const float w = m_bands[i].halfWidth;
        // Mean reversion over a few hundred pings keeps the walk slow and centred; the
        // clamp keeps it inside its band even on an unlucky run.
        float x = m_offset[i] * 0.995f + unit(m_rng) * w * 0.02f;
        m_offset[i] = std::clamp(x, -w, w);
    }
    // Offsets start at zero, so readings begin at the nominal values and only the accumulated
    // offset moves them.
    auto reading = [&](int i) { return m_bands[i].nominal + m_offset[i]; };
    v.ambientTemperature = reading(0);
    v.processorTemperature = reading(1);
    for (int i = 0; i < 6; ++i) v.voltages[i] = reading(2 + i);
}

}  // namespace korvane::headsim
