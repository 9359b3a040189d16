#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings_location.h"

namespace korvane {

class CVeldDoc;

// The program's command line:
//   korvane [--settings FILE] [--head ADDRESS[:PORT]] [--help] [--version] [FILE.kvf]
// A raw data file named on the line is played instead of going to real time.
struct Options {
    std::optional<std::string> playbackFile;
    std::optional<std::string> settingsPath;
    std::optional<std::string> headAddress;
    std::optional<uint16_t> headPort;
};

struct HeadOption {
    std::string address;
    std::optional<uint16_t> port;
};

// "ADDRESS" or "ADDRESS:PORT", the address an IPv4 address in dotted form (the program
// never looks names up) and the port 1 to 65535. Nothing on failure.
std::optional<HeadOption> ParseHeadOption(const QString& text);

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    Options options;
    QString helpText;
    QString error;
};

// `arguments` as QCoreApplication::arguments() gives them, the program name first.
CommandLine ParseCommandLine(const QStringList& arguments);

// What this machine says about where settings and data may live: the program's folder
// and whether it is writable, $XDG_CONFIG_HOME and $HOME.
LocationFacts MachineFacts(const QString& programDirectory);

// Puts the options into the document: the settings file (--settings, or where `facts`
// put it), the default data folders, and the head. A head named here holds for the
// whole run: the settings file neither replaces it nor records it.
void ApplyOptions(const Options& options, LocationFacts facts, CVeldDoc& doc);

}  // namespace korvane
