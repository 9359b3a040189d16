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
    // The ping being recorded was given up half way: what was written of its record is
    // taken back, so the file holds whole records only.
    virtual void DiscardPartialRecord() = 0;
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

// The data outputs fed by every processed ping: XYZ lines while a conversion runs, and
// the B96 and P96 records (datagrams and files). They read the quarter-turned ring
// (m_exportImage, m_exportProfileCell, m_exportProfileLevel) at full resolution.
class IPingOutputs {
public:
    virtual ~IPingOutputs() = default;
    // XYZ lines of the ping; `rowsPerFace` ring rows come from each face. Writes nothing
    // unless an XYZ conversion runs.
    virtual void WriteXyz(int rowsPerFace) = 0;
    // Makes the datagram socket of the data output when it is closed.
    virtual void EnsureOutputSocket() = 0;
    virtual void EmitP96() = 0;
    virtual void EmitB96() = 0;
};

class AbsentPingOutputs final : public IPingOutputs {
public:
    void WriteXyz(int) override {}
    void EnsureOutputSocket() override {}
    void EmitP96() override {}
    void EmitB96() override {}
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
