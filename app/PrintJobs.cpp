/*
 * Runs queued print command lines one after another. Add appends a line and starts it when nothing
 * is running; StartNext pops lines until a process starts. Then either a socket notifier on the
 * process's exit descriptor or the run-limit timer calls Finished, which reaps the process and
 * starts the next line. m_running, m_exit and m_limit are set together in StartNext and cleared
 * together in Finished.
 */
#include "PrintJobs.h"

#include "Diagnostics.h"
#include "common/CommandLine.h"

PrintJobs::PrintJobs(QObject* parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // kRunLimitMs / 60000 gives 10 for the ten-minute limit.
        qCWarning(lcCommands) << "the print tool did not end in" << kRunLimitMs / 60000 << "minutes and was ended";
        platform::TerminateProcess(m_running);
        // Finished closes the ended process's handle and moves on to the next waiting line.
        Finished();
    });
}

PrintJobs::~PrintJobs()
{
    // The notifier is disabled so no exit signal arrives during teardown; the process is only
    // released, not ended.
    if (m_exit) m_exit->setEnabled(false);
    platform::CloseProcessHandle(m_running);
}

bool PrintJobs::Add(const std::string& commandLine)
{
    // With 100 lines waiting, the 101st is refused; the running job is not counted.
    if (m_waiting.size() >= kMaxWaiting) {
        qCWarning(lcCommands) << "a print job was dropped:" << kMaxWaiting << "are waiting already; its file stays";
        return false;
    }
    m_waiting.push_back(commandLine);
    if (!Running()) StartNext();
    return true;
}

void PrintJobs::StartNext()
{
    // A line whose process cannot start is logged and skipped, and the next one is tried, so one
    // bad line does not stall the list.
    while (!Running() && !m_waiting.empty()) {
        std::vector<std::string> arguments = SplitCommandLine(m_waiting.front());
        m_waiting.pop_front();
        m_running = platform::StartProcess(arguments);
        if (m_running == platform::kNoProcess)
            qCWarning(lcCommands) << "could not start" << arguments.front().c_str();
    }
    // When every waiting line failed, no notifier or timer is set up and the queue is idle until
    // the next Add.
    if (!Running()) return;
    m_exit = std::make_unique<QSocketNotifier>(platform::ExitDescriptor(m_running), QSocketNotifier::Read);
    connect(m_exit.get(), &QSocketNotifier::activated, this, &PrintJobs::Finished);
    m_limit.start(kRunLimitMs);
}

void PrintJobs::Finished()
{
    m_limit.stop();
    // The notifier whose signal runs now goes once that has returned.
    m_exit->setEnabled(false);
    m_exit.release()->deleteLater();
    platform::WaitForProcess(m_running, 0);
    platform::CloseProcessHandle(m_running);
    m_running = platform::kNoProcess;
    StartNext();
}
