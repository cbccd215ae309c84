#pragma once

#include "platform/Process.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>

// The print tool's runs, one at a time and in the order asked: a document printing takes the print
// tool's time and memory, so the next one waits for it. The waiting list is bounded; a run that has not
// ended after a long while is ended, so one stuck job never holds up the rest.
class PrintJobs : public QObject
{
    Q_OBJECT
public:
    static constexpr size_t kMaxWaiting = 100;
    static constexpr int kRunLimitMs = 10 * 60 * 1000;

    explicit PrintJobs(QObject* parent = nullptr);
    // A run still going goes on (it prints its document); the waiting ones are dropped, their files stay.
    ~PrintJobs() override;

    // Starts the command line now when no run is going, else once those before it have ended. False when
    // the list is full (the file stays where it is).
    bool Add(const std::string& commandLine);

    size_t Waiting() const { return m_waiting.size(); }
    bool Running() const { return m_running != platform::kNoProcess; }

private:
    void StartNext();
    void Finished();

    std::deque<std::string> m_waiting;
    platform::ProcessHandle m_running = platform::kNoProcess;
    std::unique_ptr<QSocketNotifier> m_exit;
    QTimer m_limit;
};
