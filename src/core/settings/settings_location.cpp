/*
 * Picks the settings file path and the default data folder from facts about the program folder and
 * the environment. A --settings override comes first, then the program folder when it is writable,
 * then a per-user config folder.
 */
#include "settings/settings_location.h"

namespace korvane {

namespace {

std::string WithSlash(std::string dir) {
    // Adds a '/' only when one is missing; an empty text becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

SettingsLocation ChooseSettingsLocation(const LocationFacts& f) {
    SettingsLocation l;
    // An empty home falls back to "/tmp".
    const std::string home = f.home.empty() ? std::string("/tmp") : f.home;
    l.dataDirectory = WithSlash(f.programDirWritable ? f.programDir : home);
    if (!f.settingsOverride.empty()) {
        l.iniPath = f.settingsOverride;
    } else if (f.programDirWritable) {
        l.iniPath = WithSlash(f.programDir) + "Korvane.ini";
    } else {
        // An XDG_CONFIG_HOME that is not absolute is to be ignored.
        const bool xdgUsable = !f.xdgConfigHome.empty() && f.xdgConfigHome.front() == '/';
        const std::string config = xdgUsable ? f.xdgConfigHome : WithSlash(home) + ".config";
        l.iniPath = WithSlash(config) + "korvane/Korvane.ini";
    }
    return l;
}

}  // namespace korvane
