/*
 * Reads the head's wire messages: it recognises a chunk by its four leading bytes, turns data
 * format and filter codes into display texts, and decodes typed fields of the 1024-byte status
 * block through HeadStatus. Each HeadStatus accessor reads at a fixed offset inside the block it
 * views, so the block must outlive the view. Array accessors read consecutive elements from a
 * start offset.
 */
#include "document/wire_format.h"

#include <cstdio>

#include "document/bytes.h"

namespace korvane::wire {

using bytes::LoadF32;
using bytes::LoadU16;
using bytes::LoadU32;

// The length is checked first, so a span shorter than four bytes, including an empty one, is never
// indexed and yields false.
bool IsPingChunk(std::span<const uint8_t> b) {
    return b.size() >= 4 && b[0] == 'K' && b[1] == 'V' && b[2] == 'R' && b[3] == 'U';
}

namespace {

// Prints one integer into a 96-byte buffer; snprintf cuts longer output to 95 characters and
// NUL-terminates it.
std::string Format(const char* pattern, int code) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, code);
    return text;
}

}  // namespace

std::string DataFormatText(int code) {
    // The table is indexed by the code itself. Slot 0 holds nullptr and is never read, because
    // code 0 counts as unknown.
    static constexpr const char* kTexts[] = {
        nullptr,
        ":   %d = 64ch I/Q Data ",
        ":   %d = 16ch I/Q Data + Index ",
        ":   %d = 16ch RAW I/Q Data + Index",
        ":   %d = 256 Hardware Beamformed Data ",
        ":   %d = 32ch I/Q Data ",
        ":   %d = 32ch RAW I/Q Data ",
        ":   %d = 64ch RAW I/Q Data ",
        ":   %d = 16ch I/Q Data + Index (2) ",
        ":   %d = 16ch RAW I/Q Data + Index(2) ",
        ":   %d = 16ch I/Q Data ",
        ":   %d = 16ch RAW I/Q Data ",
    };
    // Only codes 1 to 11 pick a table entry, so code 3 gives ":   3 = 16ch RAW I/Q Data + Index".
    // Code 0, negative codes and codes of 12 or more use the unknown pattern, which ends with a
    // space here but not in FilterText.
    const bool known = code >= 1 && code <= 11;
    return Format(known ? kTexts[code] : ":   %d = Unkown ", code);
}

std::string FilterText(int code) {
    static constexpr const char* kTexts[] = {
        nullptr,
        ":   %d = 30.0 kHz BW ",
        ":   %d = 15.0 kHz BW ",
        ":   %d = 7.5 kHz BW ",
        ":   %d = 2.0 kHz BW ",
        ":   %d = Chirp: 5-45 kHz",
        ":   %d = 150.0 kHz BW ",
        ":   %d = 30 kHz BW ",
        ":   %d = 1.5 kHz BW ",
        ":   %d = 3.0 kHz BW ",
        ":   %d = 5.0 kHz BW ",
        ":   %d = 10.0 kHz BW ",
    };
    const bool known = code >= 1 && code <= 11;
    return Format(known ? kTexts[code] : ":   %d = Unkown", code);
}

std::string HeadStatus::Text(int offset, int width) const {
    std::string text;
    // Stops at the first NUL or after width bytes, whichever comes first. Bytes "ABC" then NUL
    // give "ABC", and a field filled to its width without a NUL gives all width bytes.
    for (int i = 0; i < width && m_b[offset + i] != 0; ++i) text += char(m_b[offset + i]);
    return text;
}

uint16_t HeadStatus::SerialNumber() const { return LoadU16(&m_b[status::kSerial]); }
uint16_t HeadStatus::ReceiverSerialNumber() const { return LoadU16(&m_b[status::kReceiverSerial]); }
uint16_t HeadStatus::TransmitterSerialNumber() const {
    return LoadU16(&m_b[status::kTransmitterSerial]);
}
std::array<uint8_t, 4> HeadStatus::IpAddress() const {
    return {m_b[72], m_b[73], m_b[74], m_b[75]};
}
uint32_t HeadStatus::SonarCode() const { return LoadU32(&m_b[status::kSonarCode]); }
float HeadStatus::NominalFrequency() const { return LoadF32(&m_b[status::kNominalFrequency]); }
float HeadStatus::MinFrequency() const { return LoadF32(&m_b[status::kMinFrequency]); }
float HeadStatus::MaxFrequency() const { return LoadF32(&m_b[status::kMaxFrequency]); }
float HeadStatus::MinRange() const { return LoadF32(&m_b[status::kMinRange]); }
float HeadStatus::MaxRange() const { return LoadF32(&m_b[status::kMaxRange]); }
uint32_t HeadStatus::ReceiveTransducer() const { return LoadU32(&m_b[status::kReceiveTransducer]); }
uint32_t HeadStatus::TransmitTransducer() const {
    return LoadU32(&m_b[status::kTransmitTransducer]);
}
float HeadStatus::NativeResolution() const { return LoadF32(&m_b[status::kNativeResolution]); }
uint32_t HeadStatus::ErrorWord() const { return LoadU32(&m_b[status::kErrorWord]); }
uint32_t HeadStatus::StatusWord() const { return LoadU32(&m_b[status::kStatusWord]); }

std::array<uint16_t, 16> HeadStatus::Filters() const {
    std::array<uint16_t, 16> v{};
    // Sixteen u16 values, two bytes apart, covering offsets 368 to 399.
    for (int i = 0; i < 16; ++i) v[i] = LoadU16(&m_b[status::kFilters + 2 * i]);
    return v;
}
std::array<float, 5> HeadStatus::SampleResolutions() const {
    std::array<float, 5> v{};
    // Five floats, four bytes apart, at offsets 400 to 419.
    for (int i = 0; i < 5; ++i) v[i] = LoadF32(&m_b[status::kSampleResolutions + 4 * i]);
    return v;
}
std::array<uint16_t, 6> HeadStatus::DataPointCounts() const {
    std::array<uint16_t, 6> v{};
    for (int i = 0; i < 6; ++i) v[i] = LoadU16(&m_b[status::kDataPointCounts + 2 * i]);
    return v;
}
std::array<uint8_t, 4> HeadStatus::DataBitWidths() const {
    // Four single bytes, one per width, taken as they are.
    return {m_b[432], m_b[433], m_b[434], m_b[435]};
}
std::array<uint16_t, 6> HeadStatus::DataFormats() const {
    std::array<uint16_t, 6> v{};
    for (int i = 0; i < 6; ++i) v[i] = LoadU16(&m_b[status::kDataFormats + 2 * i]);
    return v;
}
float HeadStatus::AmbientTemperature() const { return LoadF32(&m_b[status::kAmbientTemperature]); }
float HeadStatus::ProcessorTemperature() const {
    return LoadF32(&m_b[status::kProcessorTemperature]);
}
std::array<float, 6> HeadStatus::Voltages() const {
    std::array<float, 6> v{};
    // Six floats at offsets 456 to 479, in the order the Voltages declaration lists them.
    for (int i = 0; i < 6; ++i) v[i] = LoadF32(&m_b[status::kVoltages + 4 * i]);
    return v;
}

}  // namespace korvane::wire
