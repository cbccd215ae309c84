#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string>

class QTcpSocket;

// When a lost session tries again: after the pause for its attempt (at once, then 1, 2, 4, 8 and at most
// 10 seconds), or as soon as the server's port answers again after it did not. While the pause runs the
// port is probed with a plain TCP connection every half second, so a link that comes back is used at
// once, while a server that answers but refuses sessions is still tried only at the pauses' pace.
class ReconnectPacer : public QObject
{
    Q_OBJECT
public:
    explicit ReconnectPacer(QObject* parent = nullptr);
    ~ReconnectPacer() override;

    // A session with `host`:`port` was lost, or attempt number `attempt` (0 for the first after a loss)
    // is to be made: TryNow comes at its time.
    void Schedule(const std::string& host, uint16_t port, int attempt);
    // An attempt begins, or nothing is to be tried any more.
    void Cancel();
    // A sign that the network is back (the VPN is up again, the machine woke): an attempt that waits is
    // made now.
    void TryAtOnce();
    bool Pending() const { return m_pause.isActive(); }

    static constexpr int kProbeMs = 500;

signals:
    void TryNow();

private:
    void Probe();
    void EndProbe();
    void ProbeAnswered();
    void ProbeFailed();
    void Fire();

    std::string m_host;
    uint16_t m_port = 0;
    QTimer m_pause;
    QTimer m_probeTick;
    QTcpSocket* m_probe = nullptr;
    bool m_unreachableSeen = false; // a probe of this pause found the port silent or closed
};
