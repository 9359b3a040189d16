/*
 * Runs the simulator as a child QProcess and turns its text output into state the test can query.
 * Both output streams feed ReadOutput, which appends them to m_stdout and m_stderr and, until a
 * port is known, looks in stdout for the listening line. Start clears that state, launches the
 * process and runs the event loop until a port shows up or the process ends. Terminate and Kill
 * stop it and read its last output, and ParseHeadSimReport takes the served counts from stderr.
 */
#include "headsim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include "run_until.h"

namespace korvane::test {

HeadSimProcess::HeadSimProcess() {
    // Output only reaches the strings through these two connections, so waiting for the port has
    // to let the event loop run, as Start does with RunUntil.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { ReadOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { ReadOutput(); });
}

HeadSimProcess::~HeadSimProcess() {
    if (IsRunning()) Kill();
}

QString HeadSimProcess::ExecutablePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvane-headsim"));
}

void HeadSimProcess::ReadOutput() {
    m_stdout += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
    // Once a port is known the search stops, so a later listening line cannot change m_port or
    // m_listeningSince.
    if (m_port != 0) return;
    // The pattern needs the closing newline, so a line that has only partly arrived (say "1234" of
    // "12345") is not read as a port.
    static const QRegularExpression listening(
        QStringLiteral("korvane-headsim: listening on 127\\.0\\.0\\.1:(\\d+)\\s*\\n"));
    const auto match = listening.match(m_stdout);
    if (match.hasMatch()) {
        m_listeningSince = Clock::now();
        m_port = uint16_t(match.captured(1).toUInt());
    }
}

bool HeadSimProcess::Start(const QStringList& extraArguments, uint16_t port, int timeoutMs) {
    if (IsRunning()) return false;
    m_stdout.clear();
    m_stderr.clear();
    m_port = 0;
    QStringList arguments{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), QString::number(port)};
    arguments += extraArguments;
    m_process.start(ExecutablePath(), arguments);
    if (!m_process.waitForStarted(timeoutMs)) return false;
    RunUntil([this] { return m_port != 0 || !IsRunning(); }, timeoutMs);
    // With port 0 any reported port counts. With a fixed port, a different reported port returns
    // false even though the process keeps running.
    return m_port != 0 && (port == 0 || m_port == port);
}

void HeadSimProcess::Kill() {
    m_process.kill();
    m_process.waitForFinished(15000);
    // Reads whatever the process wrote before it was killed.
    ReadOutput();
}

std::optional<HeadSimReport> HeadSimProcess::Terminate(int timeoutMs) {
    if (IsRunning()) {
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs)) return std::nullopt;
    }
    ReadOutput();
    // The report is only looked for in stderr.
    return ParseHeadSimReport(m_stderr);
}

std::optional<HeadSimReport> ParseHeadSimReport(const QString& text) {
    static const QRegularExpression report(QStringLiteral(
        "korvane-headsim: served (\\d+) pings, (\\d+) commands, (\\d+) protocol violations"));
    const auto match = report.match(text);
    if (!match.hasMatch()) return std::nullopt;
    HeadSimReport r;
    r.pings = match.captured(1).toLong();
    r.commands = match.captured(2).toLong();
    r.violations = match.captured(3).toLong();
    return r;
}

}  // namespace korvane::test
