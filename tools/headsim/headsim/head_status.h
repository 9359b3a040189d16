#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>

namespace korvane::headsim {

// What the simulated head says about itself in every chunk 0. The defaults describe a
// 2.25 MHz imaging head; tests may set other values.
struct HeadStatusValues {
    std::string model = "Korvane KH-2250 Simulated Imaging Head";
    uint16_t serialNumber = 0x0101;
    uint16_t receiverSerialNumber = 0x0102;
    uint16_t transmitterSerialNumber = 0x0103;
    std::array<uint8_t, 4> ipAddress{127, 0, 0, 1};
    std::string hardwareVersion = "KH-2250 rev C";
    std::string hardwareDate = "2023-03-14";
    std::string softwareVersion = "4.2.7 (simulated)";
    std::string softwareDate = "2024-09-30";
    std::string microVersion = "uC 1.9.3";
    uint32_t sonarCode = 2250;
    float nominalFrequency = 2250000.0f;
    float minFrequency = 2000000.0f;
    float maxFrequency = 2500000.0f;
    float minRange = 0.5f;
    float maxRange = 40.0f;
    uint32_t receiveTransducer = 3;
    uint32_t transmitTransducer = 3;
    float nativeResolution = 0.001f;
    uint32_t errorWord = 0;
    uint32_t statusWord = 1;
    // 0 and 0xFFFF mark unused entries.
    std::array<uint16_t, 16> filters{1, 6, 7, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::array<float, 5> sampleResolutions{0.001f, 0.005f, 0.01f, 0.0f, 0.0f};
    std::array<uint16_t, 6> dataPointCounts{500, 1000, 0, 0, 0, 0};
    std::array<uint8_t, 4> dataBitWidths{8, 16, 0, 0};
    std::array<uint16_t, 6> dataFormats{1, 7, 0, 0, 0, 0};
    float ambientTemperature = 38.0f;
    float processorTemperature = 43.0f;
    // Fabric VCCint, fabric VCCaux, processor VCCint, processor VCCaux, BRAM VCC, DDR VCC.
    std::array<float, 6> voltages{1.0f, 1.8f, 1.0f, 1.8f, 1.0f, 1.35f};

    bool SupportsFilter(uint32_t code) const;
    bool SupportsDataPoints(int points) const;
    bool SupportsDataFormat(int format) const;
    // True for 0 (the program has not chosen one yet) and for a listed resolution.
    bool SupportsSampleResolution(float metres) const;
};

// Writes the values into a 1024-byte HeadStatusBlock; bytes without a meaning are zero.
void WriteHeadStatus(const HeadStatusValues& v, std::span<uint8_t, 1024> block);

// Temperatures and voltages that wander slowly around their nominal values, as a head's
// sensors do, one step per ping. Each reading follows a bounded, mean-reverting random
// walk, so it never leaves its band however long the head runs.
class CSensorDrift {
  public:
    struct Band {
        float nominal;
        float halfWidth;  // the reading stays within nominal +- halfWidth
    };

    // The readings wander around the temperatures and voltages in `centre`.
    CSensorDrift(const HeadStatusValues& centre, uint32_t seed);

    // One ping's worth of drift, written into the temperature and voltage fields.
    void Step(HeadStatusValues& v);

    // The bands the readings stay in: ambient, processor, then the six voltages.
    const std::array<Band, 8>& Bands() const { return m_bands; }

  private:
    std::array<Band, 8> m_bands;
    std::array<float, 8> m_offset{};
    std::mt19937 m_rng;
};

}  // namespace korvane::headsim
