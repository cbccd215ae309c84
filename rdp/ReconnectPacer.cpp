/*
 * Each Schedule arms two timers: a single-shot pause and a half-second probe tick. Both end
 * through Cancel, which Fire calls before emitting TryNow, so TryNow comes at most once per
 * Schedule. A failed probe marks the port unreachable, and a later probe that connects then fires
 * early.
 */
#include "ReconnectPacer.h"

#include "DisconnectReasons.h"
#include "RdpLog.h"

#include <QTcpSocket>

ReconnectPacer::ReconnectPacer(QObject* parent) : QObject(parent)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &ReconnectPacer::Fire);
    m_probeTick.setInterval(kProbeMs);
    connect(&m_probeTick, &QTimer::timeout, this, &ReconnectPacer::Probe);
}

ReconnectPacer::~ReconnectPacer()
{
    EndProbe();
}

void ReconnectPacer::Schedule(const std::string& host, uint16_t port, int attempt)
{
    // Clears the previous pause, probe and unreachable mark, so they do not leak into this
    // attempt.
    Cancel();
    m_host = host;
    m_port = port;
    int delay = DisconnectReason::ReconnectDelayMs(attempt);
    m_pause.start(delay);
    // With no pause, or no host or port, nothing is probed. A 0 ms pause still emits TryNow from
    // the event loop, not inside Schedule.
    if (delay > 0 && !host.empty() && port != 0) {
        Probe();
        m_probeTick.start();
    }
}

void ReconnectPacer::Cancel()
{
    m_pause.stop();
    m_probeTick.stop();
    EndProbe();
    m_unreachableSeen = false;
}

void ReconnectPacer::TryAtOnce()
{
    if (Pending())
        Fire();
}

void ReconnectPacer::Fire()
{
    Cancel();
    emit TryNow();
}

void ReconnectPacer::Probe()
{
    // A probe still unanswered after its half second went into silence.
    if (m_probe != nullptr)
        ProbeFailed();
    // Each tick starts a fresh socket owned by the pacer, and EndProbe disposes of it.
    m_probe = new QTcpSocket(this);
    connect(m_probe, &QTcpSocket::connected, this, &ReconnectPacer::ProbeAnswered);
    connect(m_probe, &QTcpSocket::errorOccurred, this, &ReconnectPacer::ProbeFailed);
    m_probe->connectToHost(QString::fromStdString(m_host), m_port);
}

void ReconnectPacer::EndProbe()
{
    if (m_probe == nullptr)
        return;
    QTcpSocket* probe = m_probe;
    m_probe = nullptr;
    // Disconnecting first keeps anything the aborted socket still emits from reaching
    // ProbeAnswered or ProbeFailed.
    probe->disconnect(this);
    probe->abort();
    // deleteLater rather than delete, because EndProbe runs inside the socket's own signal
    // handlers.
    probe->deleteLater();
}

void ReconnectPacer::ProbeAnswered()
{
    EndProbe();
    if (!m_unreachableSeen)
        return; // the server was there all along: the attempt keeps its pause
    qCDebug(lcRdp) << "the server's port answers again: trying at once";
    Fire();
}

void ReconnectPacer::ProbeFailed()
{
    EndProbe();
    // ProbeAnswered acts only after this mark, and Cancel clears it for the next pause.
    m_unreachableSeen = true;
}
