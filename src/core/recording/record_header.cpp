/*
 * Writes the document's ping and sensor settings into the fixed-offset header that leads each
 * recorded record, computes the byte size of a raw record, and turns a played header's stamp back
 * into date and time texts. BuildRecordHeader stores every field little-endian through the byte
 * helpers and carries each built size into the next build through the document. DecodeRecordTime
 * only reads, and through FieldText it stops at a NUL or at the buffer's end instead of reading
 * past it.
 */
#include "recording/record_header.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "document/bytes.h"
#include "document/veld_doc.h"

namespace korvane {

namespace {

using bytes::StoreF32;
using bytes::StoreU16;
using bytes::StoreU32;

// Keeps the low 32 bits in two's complement, so a value outside the i32 range wraps rather than
// clamps.
void StoreI32(uint8_t* p, int64_t v) {
    StoreU32(p, uint32_t(uint64_t(v)));
}

// Writes the double's bit pattern least significant byte first, matching the little-endian layout.
void StoreF64(uint8_t* p, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The characters of a fixed-width text field, up to its first NUL.
std::string FieldText(std::span<const uint8_t> header, int offset, int width) {
    std::string text;
    // Stops at the field width or the header's end, whichever comes first, so an offset past a
    // short buffer yields an empty string.
    for (int i = 0; i < width && offset + i < int(header.size()); ++i) {
        const char c = char(header[size_t(offset + i)]);
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

}  // namespace

// One command header per chunk plus eight more, so even zero chunks add eight; the terms are
// widened to int64 before multiplying so large counts cannot overflow int.
int64_t record::RawRecordSize(const CVeldDoc& d, int chunks) {
    return int64_t(d.m_headerLength) + d.m_reservedLength + d.m_trailerALength +
           d.m_trailerBLength + int64_t(chunks) * d.m_chunkSizeNominal +
           int64_t(chunks + 8) * wire::kCommandHeaderSize;
}

void BuildRecordHeader(CVeldDoc& d, std::span<uint8_t> buffer, int64_t recordSize,
                       int headerLength) {
    using namespace record;
    // A buffer too short for every field is left untouched, and nothing reports it.
    if (buffer.size() < size_t(kFieldsEnd)) return;
    uint8_t* b = buffer.data();

    StoreI32(b + kRecordSize, recordSize);
    // The document's header kind is overwritten too, so it reads 2 after any build.
    d.m_headerKind = 2;
    StoreU16(b + kHeaderKind, uint16_t(d.m_headerKind));
    // A stamp shorter than 16 characters is not written at all.
    if (d.m_stampText.size() >= 16) {
        // At most 17 characters are copied; a longer stamp is cut.
        for (int i = 0; i < kStampLength && i < int(d.m_stampText.size()); ++i) {
            b[kStamp + i] = uint8_t(d.m_stampText[size_t(i)]);
        }
    }
    // At most 30 bytes are copied; the caller's zeroed buffer supplies the NUL padding after a
    // shorter text.
    d.m_versionText = kVersionText;
    std::memcpy(b + kVersionTextAt, d.m_versionText.data(),
                std::min(d.m_versionText.size(), size_t(kVersionTextLength)));
    // The size of whatever record was built before this one, of any kind.
    StoreI32(b + kPrevRecordSize, d.m_prevRecordSize);
    // Kept as 32 bits, so sizes beyond the i32 range wrap.
    d.m_prevRecordSize = int32_t(uint32_t(uint64_t(recordSize)));

    b[kTrailerFlags] = uint8_t((d.m_trailerALength > 0 ? 1 : 0) | (d.m_trailerBLength > 0 ? 2 : 0));
    b[kAlwaysOne] = 1;

    const int64_t h = headerLength;
    const int64_t r = d.m_reservedLength;
    // Trailers fall inside the body length: with size 4096, H 2048 and R 1024, the body is 1024
    // and trailer A's offset is 4096, the record's end.
    const int64_t body = recordSize - r - h;
    const int64_t trailerA = h + r + body;
    StoreI32(b + kHeaderLengthAt, h);
    StoreI32(b + kReservedOffset, h);
    StoreI32(b + kReservedLengthAt, r);
    StoreI32(b + kBodyOffset, h + r);
    StoreI32(b + kBodyLength, body);
    StoreI32(b + kTrailerAOffset, trailerA);
    StoreI32(b + kTrailerALength, d.m_trailerALength);
    StoreI32(b + kTrailerBOffset, trailerA + d.m_trailerALength);
    StoreI32(b + kTrailerBLength, d.m_trailerBLength);

    // Only sets bit 7; the forward case relies on the buffer arriving zeroed.
    if (d.m_xdcrForward == 0) b[kXdcrFlags] |= 0x80;
    b[kGain] = d.m_startGain;
    StoreF32(b + kZeroFloat, 0.0f);
    StoreF32(b + kAbsorption, d.m_absorption);
    b[kAverage] = uint8_t(d.m_averageShots);
    // Seconds rounded to whole microseconds: 0.0002 s gives 200.
    StoreU32(b + kPulseMicroseconds, uint32_t(d.m_pulseLength * 1000000.0f + 0.5f));
    StoreF32(b + kSpeedOfSound, float(d.m_speedOfSound));
    StoreF32(b + kFrequency, d.m_operatingFrequency);
    StoreF32(b + kPingInterval, float(d.m_loopTime / 1000.0));
    b[kDisplayGain] = d.m_displayGain;
    StoreU16(b + kBeamsTimesThree, uint16_t(d.m_beamsPerFace * 3));
    StoreI32(b + kDataPoints, d.m_dataPoints);
    StoreF32(b + kFullCircle, 360.0f);
    StoreF32(b + kZeroFloat2, 0.0f);
    // Sector size 2 gives 90 degrees; with 30 beams per face that is 3 degrees per beam. Zero
    // beams store 0 instead of dividing.
    const float sectorAngle = 30.0f * float(d.m_sectorSize + 1);
    StoreF32(b + kBeamAngle, d.m_beamsPerFace > 0 ? sectorAngle / float(d.m_beamsPerFace) : 0.0f);
    StoreF32(b + kRange, d.m_operatingRange);
    StoreF32(b + kMetresPerSample,
             d.m_dataPoints != 0 ? d.m_operatingRange / float(d.m_dataPoints) : 0.0f);
    StoreI32(b + kPingCounter, d.m_pingCounter);
    b[kEight] = 8;
    // With GPS off, the position, speed, course and heading fields keep their zero bytes.
    if (d.m_gpsEnabled) {
        StoreF64(b + kLatitude, d.m_gpsLatitude);
        StoreF64(b + kLongitude, d.m_gpsLongitude);
        StoreF32(b + kGpsSpeed, float(d.m_gpsSpeedKnots));
        StoreF32(b + kGpsCourse, float(d.m_gpsCourse));
        StoreF32(b + kGpsHeading, float(d.m_gpsHeading));
    }
    StoreF32(b + kPitch, d.m_pitch);
    StoreF32(b + kRoll, d.m_roll);
    StoreF32(b + kOrientationSpare, d.m_orientationSpare);
    for (int i = 0; i < 3; ++i)
        StoreF32(b + kRemoteValues + 4 * i, float(d.m_remoteValues[size_t(i)]));
    StoreF32(b + kCableDistance, float(d.m_cableDistance));
    StoreF32(b + kRotateImage, float(d.m_rotateImage));
    b[kStatusSerialLow] = d.m_statusBlock[64];
    b[kStatusSerialHigh] = d.m_statusBlock[65];
    std::memcpy(b + kProcessorTemperature, d.m_statusBlock.data() + 452, 4);
}

RecordTimeTexts DecodeRecordTime(std::span<const uint8_t> header) {
    using namespace record;
    RecordTimeTexts t;
    // Stamp "07122026104512042" gives "07-DEC-2026", "10:45:12" and "042"; a month outside 1-12
    // leaves the name empty, as in "07--2026".
    const std::string monthNumber = FieldText(header, kStamp + 2, 2);
    const int month = std::atoi(monthNumber.c_str());
    const std::string monthName = (month >= 1 && month <= 12) ? kMonths[month - 1] : "";
    t.dateText =
        FieldText(header, kStamp, 2) + "-" + monthName + "-" + FieldText(header, kStamp + 4, 4);
    t.timeText = FieldText(header, kStamp + 8, 2) + ":" + FieldText(header, kStamp + 10, 2) + ":" +
                 FieldText(header, kStamp + 12, 2);
    t.msText = FieldText(header, kStamp + 14, 3);
    t.stampText = FieldText(header, kStamp, kStampLength);
    return t;
}

}  // namespace korvane
