#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <optional>

#include "options.h"
#include "signal_watcher.h"
#include "veld_app.h"

using namespace korvane;

namespace {

// Answers --help and --version, or reports a bad command line. Nothing when the program
// is to run.
std::optional<int> Answer(const CommandLine& commandLine) {
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            std::fputs(qPrintable(commandLine.helpText), stdout);
            return 0;
        case CommandLine::Action::ShowVersion:
            std::printf("korvane %s\n", KORVANE_VERSION);
            return 0;
        case CommandLine::Action::Fail:
            std::fprintf(stderr, "korvane: %s\n", qPrintable(commandLine.error));
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version answer without a display. A line that does not parse may
    // still hold Qt's own options (-platform, ...), which QApplication takes out.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
    if (const CommandLine early = ParseCommandLine(rawArguments);
        early.action != CommandLine::Action::Fail) {
        if (auto code = Answer(early)) return *code;
    }

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    const CommandLine commandLine = ParseCommandLine(QApplication::arguments());
    if (auto code = Answer(commandLine)) return *code;

    CVeldApp app(commandLine.options, QApplication::applicationDirPath());

    // Every way out closes the document first: window close, SIGINT, SIGTERM.
    bool closing = false;
    auto closeProgram = [&app, &closing] {
        if (closing) return;  // quitting closes the window, which lands here again
        closing = true;
        app.ExitInstance();
        QApplication::quit();
    };
    app.Frame().SetOnClose(closeProgram);
    SignalWatcher signalWatcher({SIGINT, SIGTERM}, [&](int) { closeProgram(); });

    app.InitInstance();
    return QApplication::exec();
}
