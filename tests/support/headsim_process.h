#pragma once

// korvane-headsim as a child process of a test or benchmark: started on 127.0.0.1 with
// its port read back from its listening line, stopped with SIGTERM and its closing
// report read back, or killed outright.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace korvane::test {

struct HeadSimReport {
    long pings = -1;
    long commands = -1;
    long violations = -1;
};

class HeadSimProcess {
  public:
    using Clock = std::chrono::steady_clock;

    HeadSimProcess();
    ~HeadSimProcess();
    HeadSimProcess(const HeadSimProcess&) = delete;
    HeadSimProcess& operator=(const HeadSimProcess&) = delete;

    // The simulator beside the running executable (every program lands in one folder).
    static QString ExecutablePath();

    // Starts it on 127.0.0.1 with `port` (0: any free port) and `extraArguments`, and
    // waits for its listening line. False when it did not start or say where it listens.
    bool Start(const QStringList& extraArguments = {}, uint16_t port = 0, int timeoutMs = 15000);
    uint16_t Port() const { return m_port; }
    // When the test saw the listening line.
    Clock::time_point ListeningSince() const { return m_listeningSince; }

    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    // SIGKILL: the head vanishes without a word.
    void Kill();
    // SIGTERM, then waits for it to end. Nothing when it did not end or gave no report.
    std::optional<HeadSimReport> Terminate(int timeoutMs = 15000);
    int ExitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus ExitStatus() const { return m_process.exitStatus(); }

    QString StandardOutput() const { return m_stdout; }
    QString StandardError() const { return m_stderr; }

  private:
    void ReadOutput();

    QProcess m_process;
    QString m_stdout;
    QString m_stderr;
    uint16_t m_port = 0;
    Clock::time_point m_listeningSince{};
};

// Reads "korvane-headsim: served P pings, C commands, V protocol violations".
std::optional<HeadSimReport> ParseHeadSimReport(const QString& text);

}  // namespace korvane::test
