/*
 * Turns the command line into a CommandLine result and then into document settings.
 * ParseCommandLine returns at the first outcome: a parse error, help, version, a wrong positional
 * argument, an empty settings path or a bad head option each end it early with their action.
 * Otherwise the action stays Run with the options filled. MachineFacts gathers where this machine
 * allows settings and data to live. ApplyOptions combines those facts with the options to set the
 * document's settings file, data folders and head.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include "document/veld_doc.h"

namespace korvane {

std::optional<HeadOption> ParseHeadOption(const QString& text) {
    HeadOption head;
    QString address = text.trimmed();
    const qsizetype colon = address.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const uint port = address.mid(colon + 1).toUInt(&ok, 10);
        if (!ok || port == 0 || port > 65535) return std::nullopt;
        head.port = uint16_t(port);
        address.truncate(colon);
    }
    // QHostAddress takes shortened forms ("10.1"); the head's address is written out in
    // full, four numbers.
    QHostAddress parsed;
    if (address.count(u'.') != 3 || !parsed.setAddress(address) ||
        parsed.protocol() != QAbstractSocket::IPv4Protocol) {
        return std::nullopt;
    }
    // The address is stored as QHostAddress writes it, not as typed.
    head.address = parsed.toString().toStdString();
    return head;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Operator program for a 360-degree multibeam imaging sonar head."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settings(QStringList{QStringLiteral("settings")},
                                      QStringLiteral("Read and write the settings in FILE."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption head(QStringList{QStringLiteral("head")},
                                  QStringLiteral("The head's IPv4 address, with an optional port "
                                                 "(default 4040), for this run."),
                                  QStringLiteral("ADDRESS[:PORT]"));
    parser.addOption(settings);
    parser.addOption(head);
    parser.addPositionalArgument(QStringLiteral("FILE.kvf"),
                                 QStringLiteral("A raw data file to play instead of going to "
                                                "real time."),
                                 QStringLiteral("[FILE.kvf]"));
    // The help text is taken before parsing, so it is there whatever the action turns out to be.
    result.helpText = parser.helpText();
    // Before the application object exists Qt does not know the program's name.
    result.helpText.replace(QStringLiteral("<executable_name>"), QStringLiteral("korvane"));

    // Fails on an unknown option or an option missing its value.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Fail;
        result.error = parser.errorText();
        return result;
    }
    // Help is checked before version and before the later checks, so "--help extra.txt" still
    // shows help.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    // One raw data file may be named; anything else is a mistake.
    const QStringList positional = parser.positionalArguments();
    // Exactly one argument ending in .kvf, in any case ("RUN.KVF" too), is accepted. Two .kvf
    // files, or any other argument, fail, and the error names the first one.
    if (positional.size() == 1 &&
        positional.first().endsWith(QLatin1String(".kvf"), Qt::CaseInsensitive)) {
        // Made whole here: the file's folder becomes the read directory of later dialogs.
        result.options.playbackFile =
            QFileInfo(positional.first()).absoluteFilePath().toStdString();
    } else if (!positional.isEmpty()) {
        result.action = CommandLine::Action::Fail;
        result.error = QStringLiteral("unexpected argument: %1").arg(positional.first());
        return result;
    }
    if (parser.isSet(settings)) {
        const QString path = parser.value(settings);
        // Reached with an empty value, e.g. "--settings=".
        if (path.isEmpty()) {
            result.action = CommandLine::Action::Fail;
            result.error = QStringLiteral("--settings needs a file name");
            return result;
        }
        result.options.settingsPath = path.toStdString();
    }
    if (parser.isSet(head)) {
        const auto parsed = ParseHeadOption(parser.value(head));
        if (!parsed) {
            result.action = CommandLine::Action::Fail;
            result.error = QStringLiteral(
                               "--head wants ADDRESS or ADDRESS:PORT with an IPv4 "
                               "address, not \"%1\"")
                               .arg(parser.value(head));
            return result;
        }
        result.options.headAddress = parsed->address;
        result.options.headPort = parsed->port;
    }
    return result;
}

LocationFacts MachineFacts(const QString& programDirectory) {
    LocationFacts facts;
    facts.programDir = programDirectory.toStdString();
    facts.programDirWritable = QFileInfo(programDirectory).isWritable();
    facts.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    facts.home = QDir::homePath().toStdString();
    return facts;
}

void ApplyOptions(const Options& options, LocationFacts facts, CVeldDoc& doc) {
    // Without --settings the override is left empty and ChooseSettingsLocation alone decides the
    // location.
    facts.settingsOverride = options.settingsPath.value_or(std::string());
    const SettingsLocation location = ChooseSettingsLocation(facts);
    doc.m_iniPath = location.iniPath;
    // Both the read and the write directory start at the same data directory.
    doc.m_readDirectory = location.dataDirectory;
    doc.m_writeDirectory = location.dataDirectory;
    if (options.headAddress) {
        // A --head address goes into both m_ipAddress and m_headOverride. The port changes only
        // when one was given; otherwise the document's port stays.
        doc.m_ipAddress = *options.headAddress;
        doc.m_headOverride = *options.headAddress;
    }
    if (options.headPort) doc.m_headPort = *options.headPort;
}

}  // namespace korvane
