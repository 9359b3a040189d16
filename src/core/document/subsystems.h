#pragma once

#include <cstdint>
#include <span>

// The subsystems that the link and the document call into. Each interface is small:
// exactly what its callers need. The document owns one implementation of each; a
// subsystem that has not landed yet is represented by the Absent* class, which behaves
// as the program does without it (no file open, no input enabled).
namespace korvane {

class IRecorder {
public:
    virtual ~IRecorder() = default;
    // Writes the record header of a new ping when the raw file is open.
    virtual void WriteRecordHeader() = 0;
    virtual bool IsRecordFileOpen() const = 0;
    // Appends bytes to the open raw file.
    virtual void WriteRecordBytes(std::span<const uint8_t> bytes) = 0;
    // After every complete ping while recording: hands the record to the system and
    // splits files that grew past the limit.
    virtual void CheckAutoFileSize() = 0;
    virtual void CloseAllFiles() = 0;
};

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
};

class ISideInputs {
public:
    virtual ~ISideInputs() = default;
    // Polls of the sound-velocity serial input and the UDP cable counter; each does
    // nothing while its input is disabled.
    virtual void ReadSoundVelocity() = 0;
    virtual void ReadOrientationUdp() = 0;
    virtual void OpenOrientationInput() = 0;
    virtual void OpenSvInput() = 0;
    virtual void EnsureCableCounterSocket() = 0;
    virtual void CloseAll() = 0;
};

class AbsentSideInputs final : public ISideInputs {
public:
    void ReadSoundVelocity() override {}
    void ReadOrientationUdp() override {}
    void OpenOrientationInput() override {}
    void OpenSvInput() override {}
    void EnsureCableCounterSocket() override {}
    void CloseAll() override {}
};

}  // namespace korvane
