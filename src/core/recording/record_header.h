#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane {

class CVeldDoc;

// The header that leads every raw-file (".kvf") record, and the ".B96" and ".P96" records
// in a shorter buffer. A ".kvf" record is, in file order: the 2048-byte header, the
// reserved block (1024 zero bytes), the CommandHeader and CommandBlock that asked for the
// ping's first chunk, that chunk as received, then for every further chunk the
// CommandHeader that asked for it and the chunk. Little-endian throughout.
namespace record {

inline constexpr char kVersionText[] = "Korvane z1021 (Jul. 22, 2026)";
inline constexpr uint8_t kFormatVersion = 6;
inline constexpr int kHeaderLength = 2048;
inline constexpr int kShortHeaderLength = 1024;
inline constexpr int kReservedLength = 1024;
// The header's fields end here; a buffer must hold at least this many bytes.
inline constexpr int kFieldsEnd = 474;

// Byte offsets of the header's fields.
inline constexpr int kId = 0;          // 3 chars: "KVF", "B96", "P96"
inline constexpr int kVersion = 3;     // u8
inline constexpr int kRecordSize = 4;  // i32, this header included
inline constexpr int kHeaderKind = 8;  // u16, 2
inline constexpr int kStamp = 10;      // 17 chars DDMMYYYYhhmmssmmm
inline constexpr int kStampLength = 17;
inline constexpr int kVersionTextAt = 29;  // 30 chars, NUL-padded
inline constexpr int kVersionTextLength = 30;
inline constexpr int kPrevRecordSize = 59;         // i32
inline constexpr int kTrailerFlags = 63;           // bit 0 trailer A, bit 1 trailer B
inline constexpr int kAlwaysOne = 64;              // bit 0 set
inline constexpr int kHeaderLengthAt = 75;         // i32 H
inline constexpr int kReservedOffset = 79;         // i32 H
inline constexpr int kReservedLengthAt = 83;       // i32 R
inline constexpr int kBodyOffset = 87;             // i32 H + R
inline constexpr int kBodyLength = 91;             // i32 B = size - R - H
inline constexpr int kTrailerAOffset = 95;         // i32 H + R + B
inline constexpr int kTrailerALength = 99;         // i32
inline constexpr int kTrailerBOffset = 103;        // i32
inline constexpr int kTrailerBLength = 107;        // i32
inline constexpr int kXdcrFlags = 319;             // bit 7: transducer aft
inline constexpr int kGain = 320;                  // u8
inline constexpr int kZeroFloat = 325;             // f32 0.0
inline constexpr int kAbsorption = 329;            // f32
inline constexpr int kAverage = 333;               // u8
inline constexpr int kPulseMicroseconds = 334;     // u32
inline constexpr int kSpeedOfSound = 338;          // f32
inline constexpr int kFrequency = 342;             // f32
inline constexpr int kPingInterval = 346;          // f32 seconds
inline constexpr int kDisplayGain = 350;           // u8
inline constexpr int kBeamsTimesThree = 351;       // u16
inline constexpr int kDataPoints = 353;            // i32
inline constexpr int kFullCircle = 357;            // f32 360.0
inline constexpr int kZeroFloat2 = 361;            // f32 0.0
inline constexpr int kBeamAngle = 365;             // f32 degrees per beam
inline constexpr int kRange = 369;                 // f32 m
inline constexpr int kMetresPerSample = 373;       // f32
inline constexpr int kPingCounter = 377;           // i32
inline constexpr int kEight = 385;                 // u8 8
inline constexpr int kLatitude = 394;              // f64
inline constexpr int kLongitude = 402;             // f64
inline constexpr int kGpsSpeed = 410;              // f32 knots
inline constexpr int kGpsCourse = 414;             // f32
inline constexpr int kGpsHeading = 418;            // f32
inline constexpr int kPitch = 422;                 // f32
inline constexpr int kRoll = 426;                  // f32
inline constexpr int kOrientationSpare = 430;      // f32
inline constexpr int kRemoteValues = 434;          // 3 x f32
inline constexpr int kCableDistance = 458;         // f32
inline constexpr int kRotateImage = 462;           // f32
inline constexpr int kStatusSerialLow = 468;       // u8: status block byte 64
inline constexpr int kStatusSerialHigh = 469;      // u8: status block byte 65
inline constexpr int kProcessorTemperature = 470;  // f32: status block bytes 452-455

// The size of a ".kvf" record of `chunks` chunks with the document's block lengths:
// 4096 + 8804 x chunks with the usual ones.
int64_t RawRecordSize(const CVeldDoc& doc, int chunks);

}  // namespace record

// Fills bytes 4-473 of `buffer`, whose bytes are zero but for 0-3 (identifier and version,
// set by the caller). Reads the previous build's size into bytes 59-62 and keeps
// `recordSize` for the next build, whatever the kind of record.
void BuildRecordHeader(CVeldDoc& doc, std::span<uint8_t> buffer, int64_t recordSize,
                       int headerLength);

// The time texts a played record carries: "07-DEC-2026", "10:45:12", "042" and the stamp.
struct RecordTimeTexts {
    std::string dateText, timeText, msText, stampText;
};
RecordTimeTexts DecodeRecordTime(std::span<const uint8_t> header);

}  // namespace korvane
