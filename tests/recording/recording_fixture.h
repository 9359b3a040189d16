#pragma once

// A document with fake platform services, fake prompts and a scripted head, in a fresh
// temporary directory: the real link records what the head sends, the real playback reads
// it back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/bytes.h"
#include "document/veld_doc.h"
#include "fake_platform.h"
#include "fake_prompts.h"
#include "scripted_head.h"

namespace korvane::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline int32_t I32At(const Bytes& b, size_t at) {
    return int32_t(bytes::LoadU32(&b[at]));
}
inline float F32At(const Bytes& b, size_t at) {
    return bytes::LoadF32(&b[at]);
}

// A head's status block with a serial number, the frequencies of a 2.25 MHz head, one
// filter, one sample resolution and a processor temperature.
inline Bytes StatusBlock() {
    Bytes status(1024, 0);
    std::memcpy(status.data(), "KV-360", 6);
    bytes::StoreU16(&status[64], 10427);
    bytes::StoreF32(&status[324], 2250000.0f);
    bytes::StoreF32(&status[328], 2000000.0f);
    bytes::StoreF32(&status[332], 2500000.0f);
    bytes::StoreU16(&status[368], 1);
    bytes::StoreF32(&status[400], 0.01f);
    bytes::StoreF32(&status[452], 47.5f);
    return status;
}

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir = (std::filesystem::temp_directory_path() /
               ("korvane-rec-" + name + "-" + std::to_string(random())))
                  .string() +
              "/";
        std::filesystem::create_directories(dir);
        doc->m_ipAddress = "127.0.0.1";
        doc->m_dataFormat = 7;
        doc->m_dataPoints = 500;
        doc->m_writeDirectory = dir;
        doc->m_readDirectory = dir;
        doc->ComputePingSize();
        doc->m_recorder->SetPrompts(&prompts);
        doc->m_playback->SetPrompts(&prompts);
        doc->m_playback->SetFileBar(&fileBar);
    }

    void TearDown() override {
        doc.reset();
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }

    CSonarLink& link() { return doc->m_link; }
    FakeSocket& socket() { return fake.socket; }
    const Bytes& LastSent() const { return fake.socket.sent.back(); }

    void ConnectAndLink() {
        link().Connect();
        socket().events->OnConnect(0);
        ASSERT_EQ(doc->m_linkUp, 1);
    }

    // Answers the last command with its chunk and notes both, in the order a record
    // keeps them: the command that asked, then the chunk.
    void AnswerLast(int ping, Bytes* exchange = nullptr) {
        const Bytes command = LastSent();
        const Bytes chunk = head.Answer(command, ping);
        if (exchange != nullptr) {
            exchange->insert(exchange->end(), command.begin(), command.end());
            exchange->insert(exchange->end(), chunk.begin(), chunk.end());
        }
        socket().Deliver(chunk);
    }

    // Serves the rest of the ping in progress, or a whole ping when none is.
    void ServePing(int ping, Bytes* exchange = nullptr) {
        const uint64_t before = link().PingsReceived();
        for (int chunk = 0; chunk < 40 && link().PingsReceived() == before; ++chunk) {
            AnswerLast(ping, exchange);
        }
        ASSERT_EQ(link().PingsReceived(), before + 1);
    }

    // Starts recording into `path` through the Record command and its dialog.
    void StartRecording(const std::string& path) {
        prompts.savePaths.push_back(path);
        doc->m_recorder->RecordCommand();
    }

    // The ping whose samples are in the ping buffer, judged by its first bytes; -1 if none.
    int PingInBuffer() const {
        for (int ping = 0; ping < 256; ++ping) {
            bool all = true;
            for (int k = 0; k < 64 && all; ++k) {
                all = doc->m_pingData[size_t(k)] == ScriptedHead::SampleByte(ping, k);
            }
            if (all) return ping;
        }
        return -1;
    }

    FakePlatform fake;
    FakePrompts prompts;
    FakeFileBar fileBar;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
    ScriptedHead head;
    std::string dir;
};

}  // namespace korvane::test
