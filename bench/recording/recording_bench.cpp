// Playback throughput, headless: a document on fake platform services plays a raw file of
// 120-beam, 500-point pings (16 chunks, 144960 bytes a record) at speed 0, one record per
// timer tick, through the whole per-ping pipeline (beamforming the four faces included).
// Beside it, plain reading of the same file in record-sized blocks shows what the disk and
// the library cost alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/bytes.h"
#include "document/command.h"
#include "document/veld_doc.h"
#include "fake_platform.h"
#include "recording/record_header.h"

namespace korvane {
namespace {

constexpr int kRecords = 200;

// A raw file written the way the recorder lays it out, with noise for samples.
class RecordedFile {
  public:
    RecordedFile() {
        path = (std::filesystem::temp_directory_path() /
                ("korvane-bench-" + std::to_string(std::random_device{}()) + ".kvf"))
                   .string();
        test::FakePlatform fake;
        auto doc = std::make_unique<CVeldDoc>(fake.platform);
        doc->m_dataFormat = 7;
        doc->m_dataPoints = 500;
        doc->m_beamsPerFace = doc->m_beamsPerFaceRequested = 120;
        doc->ComputePingSize();
        const int chunks = doc->m_chunksPerPing;
        recordSize = size_t(record::RawRecordSize(*doc, chunks));

        std::mt19937 random(7);
        std::vector<uint8_t> chunk(wire::kChunkSize);
        std::array<uint8_t, wire::kFullCommandSize> message{};
        std::array<uint8_t, record::kHeaderLength> header{};
        const std::vector<uint8_t> reserved(size_t(doc->m_reservedLength), 0);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        for (int r = 0; r < kRecords; ++r) {
            header.fill(0);
            std::copy_n("KVF", 3, header.begin());
            header[3] = record::kFormatVersion;
            BuildRecordHeader(*doc, header, int64_t(recordSize), record::kHeaderLength);
            std::fwrite(header.data(), 1, header.size(), out);
            std::fwrite(reserved.data(), 1, reserved.size(), out);
            for (int c = 0; c < chunks; ++c) {
                const auto command = BuildCommand(*doc, c, message);
                std::fwrite(command.data(), 1, command.size(), out);
                for (auto& b : chunk) b = uint8_t(random());
                std::fill_n(chunk.begin(), wire::kChunkHeaderSize, 0);
                std::copy_n("KVRU", 4, chunk.begin());
                if (c == 0) {
                    // The head echoes the command block and reports a 2.25 MHz head.
                    std::copy(command.begin() + wire::kCommandHeaderSize, command.end(),
                              chunk.begin() + wire::kChunkHeaderSize);
                    uint8_t* status = chunk.data() + wire::kChunkHeaderSize + wire::kEchoBlockSize;
                    std::fill_n(status, wire::kStatusBlockSize, 0);
                    bytes::StoreF32(status + wire::status::kNominalFrequency, 2250000.0f);
                    bytes::StoreF32(status + wire::status::kMinFrequency, 2000000.0f);
                    bytes::StoreF32(status + wire::status::kMaxFrequency, 2500000.0f);
                    bytes::StoreU16(status + wire::status::kFilters, uint16_t(doc->m_filter));
                    bytes::StoreF32(status + wire::status::kSampleResolutions,
                                    doc->m_sampleResolution);
                }
                std::fwrite(chunk.data(), 1, chunk.size(), out);
            }
        }
        std::fclose(out);
    }
    ~RecordedFile() { std::filesystem::remove(path); }

    std::string path;
    size_t recordSize = 0;
};

RecordedFile& File() {
    static RecordedFile file;
    return file;
}

void BM_PlaybackAtSpeedZero(benchmark::State& state) {
    const RecordedFile& file = File();
    test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    doc->m_playbackSpeed = 0;
    doc->m_playback->OpenPlaybackFile(file.path);
    if (!doc->m_playback->IsOpen()) {
        state.SkipWithError("file did not open");
        return;
    }
    for (auto _ : state) doc->OnTimer(kPlaybackTimer);
    const auto played = int64_t(doc->m_playback->RecordsPlayed());
    if (doc->m_playback->RecordsRefused() != 0) state.SkipWithError("records refused");
    state.SetItemsProcessed(played);
    state.SetBytesProcessed(played * int64_t(file.recordSize));
    state.counters["records/s"] = benchmark::Counter(double(played), benchmark::Counter::kIsRate);
}
// The faces are beamformed on worker threads: rates are per second of wall time, not of
// this thread's processor time.
BENCHMARK(BM_PlaybackAtSpeedZero)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainReadOfTheSameFile(benchmark::State& state) {
    const RecordedFile& file = File();
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    std::vector<uint8_t> block(file.recordSize);
    int64_t records = 0;
    for (auto _ : state) {
        if (std::fread(block.data(), 1, block.size(), in) != block.size()) {
            std::fseek(in, 0, SEEK_SET);
            continue;
        }
        benchmark::DoNotOptimize(block.data());
        ++records;
    }
    std::fclose(in);
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(records * int64_t(file.recordSize));
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainReadOfTheSameFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
