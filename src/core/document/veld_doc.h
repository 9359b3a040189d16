#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "document/ping_pipeline.h"
#include "document/sonar_link.h"
#include "document/subsystems.h"
#include "document/wire_format.h"
#include "platform/platform.h"
#include "platform/windows.h"
#include "processing/beamformer.h"
#include "recording/playback.h"
#include "recording/recorder.h"
#include "recording/time_stamps.h"
#include "settings/settings_store.h"

namespace korvane {

// The 20 operating ranges in metres, indexed by m_rangeIndex.
inline constexpr std::array<float, 20> RANGE_TABLE = {0.5f, 1,  2,  3,  4,  5,  6,   8,   10,  15,
                                                      20,   25, 30, 40, 50, 60, 80, 100, 150, 200};

inline constexpr int kPingDataSize = 256000;  // 1000 points x 64 channels x I/Q x 16 bits
inline constexpr int kReceiveBufferSize = 10240;

// The one document: the whole state of the sonar at work, as plain fields that the
// subsystems read and write, and the subsystem objects that work on it. It is big (the
// ring images alone are 3.8 MB): make it with std::make_unique.
class CVeldDoc {
public:
    explicit CVeldDoc(Platform& platform);
    ~CVeldDoc();
    CVeldDoc(const CVeldDoc&) = delete;
    CVeldDoc& operator=(const CVeldDoc&) = delete;

    // Derives data bits, chunks per ping, ping size and raw record size from the data
    // points and data format.
    void ComputePingSize();
    // Zeroes the ping data, the receive buffer, the ring images and the profile arrays.
    void ClearPingBuffers();
    // Reads the local time once and refreshes every time text from it.
    void MakeTimeStamps();
    // A main frame timer fired: it is killed before its action, which re-arms it.
    void OnTimer(int id);
    // The document closes: timers stop, settings are saved, the link, sockets, files and
    // inputs close.
    void Close();

    // Link and run state
    std::string m_ipAddress = "192.168.0.2";
    // The head listens on 4040; the command line may name another port (a simulator).
    uint16_t m_headPort = wire::kHeadPort;
    // The head address given on the command line: it holds for this run over the
    // settings file, and is never written to it. Empty when none was given.
    std::string m_headOverride;
    int m_linkUp = 0;
    int m_connectPending = 0;
    int m_runMode = 0;  // 0 real time, 1 playback
    int m_holdDisplay = 0;
    int m_playbackStartRequest = 0;
    int m_pingRestart = 0;
    int m_paramsChanged = 1;
    std::string m_outputAddress = "127.0.0.1";
    int m_outputPort = 4040;
    int m_cableCounterUdpPort = 25103;
    int m_recording = 0;
    int m_pingHeaderWritten = 0;

    // Operating parameters sent to the head
    float m_operatingRange = 5.0f;
    int m_rangeIndex = 2;
    float m_rangeOffset = 0.0f;
    float m_operatingFrequency = 675000.0f;
    float m_absorption = 0.1f;
    float m_pulseLength = 0.00001f;
    float m_transmitDelay = 0.0f;
    int m_dataPoints = 1000;
    int m_dataBits = 8;
    int m_filter = 1;
    float m_sampleResolution = 0.001f;
    uint8_t m_startGain = 10;
    int m_dataFormat = 1;
    int m_transmitEnabled = 1;
    int m_tvgEnabled = 1;

    // Head description and automatic limits
    float m_normalFrequency = 0.0f;
    float m_minFrequency = 2000000.0f;
    float m_maxFrequency = 2500000.0f;
    int m_autoParams = 1;
    int m_maxRangeIndexHiRes = 8;
    int m_minRangeIndexHiRes = 0;
    int m_maxRangeIndexLoRes = 13;
    int m_minRangeIndexLoRes = 5;
    int m_dataPointsSaved = 1000;
    int m_shortRangeHalved = 0;
    int m_displayDataPoints = 1000;
    float m_headTemperature = 0.0f;
    double m_tempWarningThreshold = 55.0;
    int m_tempWarningOn = 0;
    int m_frequencyMode = 0;

    // Ping assembly
    int m_channels = 64;
    int m_chunkSize = wire::kChunkSize;
    int m_chunkSizeNominal = wire::kChunkSize;
    int m_chunksPerPing = 8;
    int m_pingTotalBytes = 68000;
    int m_chunkIndex = 0;
    int m_bytesInChunk = 0;
    int m_pingDataBytes = 0;
    int64_t m_recordSize = 0;  // bytes of one raw-file record

    // Display, processing and other parameters (defaults before the settings file)
    double m_speedOfSound = 1500.0;
    uint8_t m_displayGain = 50;
    int m_mountingHolesUp = 0;
    int m_xdcrForward = 0;
    int m_autoFileSizeGB = 1;
    int m_playbackSpeed = 100;
    int m_rangeMark = 1;
    int m_showGrid = 1;
    int m_colorTable = 0;
    int m_pointSize = 0;
    int m_moveX = 0;
    int m_moveY = 0;
    float m_zoom = 1.0f;
    int m_sectorSize = 3;
    int m_forceAutoSector = 0;
    int m_beamsIndex = 0;
    int m_beamsPerFace = 120;
    int m_beamsPerFaceRequested = 120;
    float m_sectorAngle = 120.0f;
    int m_averageShots = 0;
    int m_beamWidthMode = 0;
    int m_gainEqualization = 0;
    int m_beamTestMode = 0;
    int m_detectProfilePoints = 0;
    int m_profileFilterType = 0;
    int m_profileDisplay = 0;
    float m_profileTiltAngle = 0.0f;
    float m_ppMinRange = 0.0f;
    float m_ppMaxRange = 30.0f;
    float m_ppMinLevel = 0.25f;
    double m_rotateImage = 0.0;
    int m_showDiagDlg = 0;

    // Settings kept in the settings file that no other group above holds
    std::string m_readDirectory;   // ends with '/'
    std::string m_writeDirectory;  // ends with '/'
    int m_units = 0;               // 0 metres, 1 feet
    int m_udpOutputP96 = 1;
    int m_udpOutputB96 = 0;
    int m_enableSvInput = 0;
    int m_svComPort = 1;
    int m_svComPortBaud = 4800;
    int m_enablePrdInput = 0;
    int m_prdComPort = 1;
    int m_prdComPortBaud = 4800;
    int m_enablePrdInputUdp = 0;
    int m_cableCounterReadTime = 1000;  // ms
    int m_sentenceType = 0;
    int m_imagingMode = 1;  // "Mode": 1 Imaging, 2 Profiling
    int m_persistence = 0;
    int m_dispPPMinMaxRange = 0;
    int m_beamsIndexRequested = 0;  // taken over with m_beamsPerFaceRequested
    WindowRect m_frameRect{0, 0, 1000, 900};
    WindowRect m_fileBarRect{10, 100, 300, 800};
    WindowRect m_freqWinRect{50, 100, 200, 400};
    WindowRect m_ppmrDlgRect{50, 100, 200, 400};
    WindowRect m_diagWinRect{50, 100, 200, 400};
    WindowRect m_sysInfoWinRect{400, 100, 600, 400};

    // The head's description as Sonar Information last showed it
    std::string m_headModel, m_headHardwareVersion, m_headSoftwareVersion, m_headMicroVersion;
    int m_headSerialNumber = 0, m_headRxSerialNumber = 0, m_headTxSerialNumber = 0;
    uint32_t m_headSonarCode = 0, m_headRxXdcrType = 0, m_headTxXdcrType = 0;
    float m_headMinRange = 0.0f, m_headMaxRange = 0.0f, m_headNativeResolution = 0.0f;

    // Per-ping counters and timing
    int m_viewPingCount = 0;
    int m_pingCounter = 0;
    uint32_t m_lastPingTick = 0;
    int m_loopTimeMs = 0;
    double m_loopTime = 0.0;
    double m_realTimeLoopTime = 0.0;
    // Time the last ping took in the pipeline, from unpacking to the outputs, in ms.
    double m_pingProcessMs = 0.0;

    // Time texts (MakeTimeStamps)
    std::string m_dateText, m_timeText, m_msText, m_autoBaseName, m_stampText, m_snapshotName;
    // The texts as MakeTimeStamps last made them, and the time they were made from.
    TimeStamps m_lastStamps;
    LocalTime m_lastStampTime;
    bool m_lastStampsValid = false;
    std::string m_iniPath;
    std::string m_outputCaption;

    // --- Raw files: recorder and playback (src/core/recording) ---------------------
    // Record layout and recorder state (m_recording, m_pingHeaderWritten, m_recordSize,
    // m_autoFileSizeGB, m_playbackSpeed, the directories and time texts are above).
    int32_t m_prevRecordSize = 0;  // size given to the previous header build, any kind
    int m_headerLength = 2048;
    int m_shortHeaderLength = 1024;  // ".B96" and ".P96" records
    int m_reservedLength = 1024;
    int m_trailerALength = 0;
    int m_trailerBLength = 0;
    int m_headerKind = 2;
    int m_b96Recording = 0;
    int m_p96Recording = 0;
    int m_autoFileName = 0;  // a menu check only: names are always proposed automatically
    std::string m_recordPath, m_b96Path, m_p96Path, m_xyzPath;
    std::string m_versionText;
    // Playback
    int m_playbackFileType = 1;  // 1 ".kvf", 0 the legacy "vbt"
    uint64_t m_playbackPos = 0;  // start of the record being read
    uint64_t m_playbackLength = 0;
    int m_sliderDragging = 0;
    std::string m_playbackPath, m_playbackTitle, m_playbackCaption;
    int m_trackRestart = 0;  // the track plotter starts a new segment
    std::array<uint8_t, wire::kCommandHeaderSize> m_fileCommandHeader{};
    int m_xyzConverting = 0, m_b96Converting = 0, m_p96Converting = 0;
    // Values every record stores, kept here for the inputs that fill them (GPS reader,
    // cable counter, remote control); playback puts the recorded ones back.
    int m_gpsEnabled = 0;
    double m_gpsLatitude = 0.0, m_gpsLongitude = 0.0;  // degrees, south and west negative
    double m_gpsSpeedKnots = 0.0, m_gpsCourse = 0.0, m_gpsHeading = 0.0;
    float m_pitch = 0.0f, m_roll = 0.0f;
    float m_orientationSpare = 0.0f;  // a third orientation value no input sets
    double m_cableDistance = 0.0;
    std::array<double, 3> m_remoteValues{};
    // --- end of raw files -------------------------------------------------------------

    // --- View overlays, measurement and the temperature warning (src/core/view) -----
    // Mouse read-outs of the sonar view, metres and degrees (0 up, clockwise).
    double m_cursorRange = 0.0, m_cursorBearing = 0.0;
    double m_cursorAcross = 0.0, m_cursorAlong = 0.0;
    double m_measuredDistance = 0.0;  // metres, 0 when not measuring
    // A remote-control datagram with its enable bit arrived: the view shows its mark for
    // two seconds and then clears it together with the control byte that came with it.
    int m_remoteControlOn = 0;
    uint8_t m_remoteControlByte = 0;
    std::string m_gpsLatText, m_gpsLonText;  // the GPS position as the view shows it
    int m_tempWarningRepaints = 0;  // warning draws since the alarm last sounded
    // --- end of view overlays -----------------------------------------------------------

    // --- Beamformers and profile detection (src/core/processing) ----------------------
    // One beamformer per transducer face, made with the document.
    std::array<std::unique_ptr<CMQuilloMBP>, 4> m_beamformers{
        std::make_unique<CMQuilloMBP>(), std::make_unique<CMQuilloMBP>(),
        std::make_unique<CMQuilloMBP>(), std::make_unique<CMQuilloMBP>()};
    double m_spacingDisplay = kConfigureElementSpacing;  // element spacing last used, metres
    // --- end of beamformers -------------------------------------------------------------

    // Buffers: fixed sizes, never reallocated per ping
    std::array<uint8_t, wire::kCommandHeaderSize> m_commandHeader{};
    std::array<uint8_t, wire::kCommandBlockSize> m_commandBlock{};
    std::array<uint8_t, wire::kChunkHeaderSize> m_chunkHeader{};
    std::array<uint8_t, wire::kEchoBlockSize> m_echoBlock{};
    std::array<uint8_t, wire::kStatusBlockSize> m_statusBlock{};
    std::array<uint8_t, kReceiveBufferSize> m_receiveBuffer{};
    std::array<uint8_t, kPingDataSize> m_pingData{};
    std::array<std::array<uint8_t, kRingCells>, kRingRows> m_polarImage{};
    std::array<std::array<uint8_t, kRingCells>, kRingRows> m_exportImage{};
    std::array<float, kRingRows> m_profileCell{};
    std::array<float, kRingRows> m_exportProfileCell{};
    std::array<uint8_t, kRingRows> m_profileLevel{};
    std::array<uint8_t, kRingRows> m_exportProfileLevel{};

    Platform& m_platform;

    // Subsystems that have not landed yet behave as absent (see subsystems.h).
    std::unique_ptr<CRecorder> m_recorder = std::make_unique<CRecorder>(*this);
    std::unique_ptr<CPlayback> m_playback = std::make_unique<CPlayback>(*this);
    std::unique_ptr<CSettingsStore> m_settings = std::make_unique<CSettingsStore>(*this);
    std::unique_ptr<ISideInputs> m_sideInputs = std::make_unique<AbsentSideInputs>();
    std::unique_ptr<IPingOutputs> m_pingOutputs = std::make_unique<AbsentPingOutputs>();

    CPingPipeline m_pipeline;
    CSonarLink m_link;
};

}  // namespace korvane
