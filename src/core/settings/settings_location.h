#pragma once

#include <string>

namespace korvane {

// Where the settings file and the data folders live on this machine.
struct SettingsLocation {
    std::string iniPath;        // the settings file
    std::string dataDirectory;  // default read and write folder for data files, ends with '/'
};

struct LocationFacts {
    std::string programDir;          // the executable's folder
    bool programDirWritable = false;
    std::string settingsOverride;    // --settings FILE, empty when not given
    std::string xdgConfigHome;       // $XDG_CONFIG_HOME, may be empty
    std::string home;                // $HOME
};

// "Korvane.ini" beside the program when its folder is writable (the program was
// unpacked somewhere of the user's), otherwise $XDG_CONFIG_HOME/korvane/Korvane.ini
// (~/.config/korvane when unset); --settings overrides both. Data files default to the
// program's folder when it is writable, otherwise to the user's home.
SettingsLocation ChooseSettingsLocation(const LocationFacts& facts);

}  // namespace korvane
