#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The messages exchanged with the head. Commands go out as a 128-byte CommandHeader,
// followed by the 1024-byte CommandBlock when chunk 0 (a new ping) is asked for. The
// head answers every command with one chunk of m_chunkSize bytes that starts with a
// 128-byte ChunkHeader ("KVR" 'U'); chunk 0 then carries the EchoBlock and the
// HeadStatusBlock before the first sample bytes.
namespace korvane::wire {

inline constexpr int kCommandHeaderSize = 128;
inline constexpr int kCommandBlockSize = 1024;
inline constexpr int kFullCommandSize = kCommandHeaderSize + kCommandBlockSize;  // 1152
inline constexpr int kChunkHeaderSize = 128;
inline constexpr int kEchoBlockSize = 1024;
inline constexpr int kStatusBlockSize = 1024;
inline constexpr int kChunkBlocksSize = kChunkHeaderSize + kEchoBlockSize + kStatusBlockSize;  // 2176
inline constexpr int kChunkSize = 8676;
inline constexpr uint16_t kHeadPort = 4040;

// CommandHeader offsets.
namespace header {
inline constexpr int kId = 0;           // "KVR"
inline constexpr int kDirection = 3;    // 'D' from the program, 'U' from the head
inline constexpr int kOne = 4;          // u16, always 1
inline constexpr int kZero = 6;         // u16, always 0
inline constexpr int kChunkIndex = 8;   // u16
inline constexpr int kChunkSize = 12;   // u32
inline constexpr int kDataFormat = 16;  // u16
}  // namespace header

// CommandBlock offsets.
namespace block {
inline constexpr int kFlags = 0;  // u32: 4 transmit disabled, 8 TVG disabled
inline constexpr int kRange = 8;
inline constexpr int kRangeOffset = 12;
inline constexpr int kFrequency = 16;
inline constexpr int kAbsorption = 20;
inline constexpr int kPulseLength = 24;
inline constexpr int kTransmitDelay = 28;
inline constexpr int kDataPoints = 32;  // u16
inline constexpr int kDataBits = 34;    // u8
inline constexpr int kFilter = 36;      // u32
inline constexpr int kSampleResolution = 40;
inline constexpr int kGain = 44;  // u16
inline constexpr uint32_t kFlagTransmitDisabled = 4;
inline constexpr uint32_t kFlagTvgDisabled = 8;
}  // namespace block

// True when the bytes begin with "KVR" 'U', the mark of a chunk from the head.
bool IsPingChunk(std::span<const uint8_t> bytes);

// Display texts of the data format and filter codes, with the code put in.
std::string DataFormatText(int code);
std::string FilterText(int code);

// A bounds-safe, typed view of a 1024-byte HeadStatusBlock.
class HeadStatus {
public:
    explicit HeadStatus(std::span<const uint8_t, kStatusBlockSize> block) : m_b(block) {}

    std::string ModelName() const { return Text(0, 64); }
    uint16_t SerialNumber() const;
    uint16_t ReceiverSerialNumber() const;
    uint16_t TransmitterSerialNumber() const;
    std::array<uint8_t, 4> IpAddress() const;
    std::string HardwareVersion() const { return Text(88, 64); }
    std::string HardwareDate() const { return Text(152, 20); }
    std::string SoftwareVersion() const { return Text(172, 64); }
    std::string SoftwareDate() const { return Text(236, 20); }
    std::string MicroVersion() const { return Text(256, 64); }
    uint32_t SonarCode() const;
    float NominalFrequency() const;
    float MinFrequency() const;
    float MaxFrequency() const;
    float MinRange() const;
    float MaxRange() const;
    uint32_t ReceiveTransducer() const;
    uint32_t TransmitTransducer() const;
    float NativeResolution() const;
    uint32_t ErrorWord() const;
    uint32_t StatusWord() const;
    std::array<uint16_t, 16> Filters() const;          // 0 and 0xFFFF unused
    std::array<float, 5> SampleResolutions() const;    // 0 or less unused
    std::array<uint16_t, 6> DataPointCounts() const;   // 0 or above 1000 unused
    std::array<uint8_t, 4> DataBitWidths() const;      // 0 or above 16 unused
    std::array<uint16_t, 6> DataFormats() const;       // 0 unused
    float AmbientTemperature() const;
    float ProcessorTemperature() const;
    // Fabric VCCint, fabric VCCaux, processor VCCint, processor VCCaux, BRAM VCC, DDR VCC.
    std::array<float, 6> Voltages() const;

private:
    // The text up to its NUL, never beyond the field.
    std::string Text(int offset, int width) const;
    std::span<const uint8_t, kStatusBlockSize> m_b;
};

// HeadStatusBlock offsets, for writers of the block (the simulated head).
namespace status {
inline constexpr int kModel = 0;
inline constexpr int kSerial = 64;
inline constexpr int kReceiverSerial = 66;
inline constexpr int kTransmitterSerial = 68;
inline constexpr int kIpAddress = 72;
inline constexpr int kHardwareVersion = 88;
inline constexpr int kHardwareDate = 152;
inline constexpr int kSoftwareVersion = 172;
inline constexpr int kSoftwareDate = 236;
inline constexpr int kMicroVersion = 256;
inline constexpr int kSonarCode = 320;
inline constexpr int kNominalFrequency = 324;
inline constexpr int kMinFrequency = 328;
inline constexpr int kMaxFrequency = 332;
inline constexpr int kMinRange = 336;
inline constexpr int kMaxRange = 340;
inline constexpr int kReceiveTransducer = 344;
inline constexpr int kTransmitTransducer = 348;
inline constexpr int kNativeResolution = 352;
inline constexpr int kErrorWord = 360;
inline constexpr int kStatusWord = 364;
inline constexpr int kFilters = 368;
inline constexpr int kSampleResolutions = 400;
inline constexpr int kDataPointCounts = 420;
inline constexpr int kDataBitWidths = 432;
inline constexpr int kDataFormats = 436;
inline constexpr int kAmbientTemperature = 448;
inline constexpr int kProcessorTemperature = 452;
inline constexpr int kVoltages = 456;
}  // namespace status

}  // namespace korvane::wire
