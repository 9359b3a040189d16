#pragma once

#include <string>

#include "document/subsystems.h"
#include "platform/windows.h"
#include "settings/ini_file.h"

namespace korvane {

class CVeldDoc;

// LoadSettings and SaveSettings: every key of the "System", "Sonar" and "View" sections
// with its default and rule. Keys that describe the sonar are read and written only in
// real time, so a played file's parameters never overwrite the operator's settings.
// Nothing here fails the program: a missing or unreadable file gives the defaults, a
// failed write is reported by LastSaveFailed() and otherwise ignored.
class CSettingsStore final : public ISettingsStore {
public:
    explicit CSettingsStore(CVeldDoc& doc) : m_doc(doc) {}

    // The windows to place on load and to measure on save; may stay unset (no windows).
    void SetWindowPlacement(IWindowPlacement* placement) { m_windows = placement; }

    void LoadSettings() override;
    void SaveSettings() override;
    bool LastSaveFailed() const { return m_lastSaveFailed; }

private:
    void LoadSystem(const CIniFile& ini);
    void LoadSonar(const CIniFile& ini);
    void LoadView(const CIniFile& ini);
    void PlaceWindows();
    void SaveSystem(CIniFile& ini);
    void SaveSonar(CIniFile& ini);
    void SaveView(CIniFile& ini);

    CVeldDoc& m_doc;
    IWindowPlacement* m_windows = nullptr;
    bool m_lastSaveFailed = false;
};

}  // namespace korvane
