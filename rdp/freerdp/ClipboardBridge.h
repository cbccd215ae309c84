#pragma once

#include "ClipboardFormats.h"
#include "RemoteClipboardSource.h"

#include <QMimeData>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class FreeRdpSession;

// What the server's clipboard offers, as the local clipboard's data: nothing is fetched until a program
// pastes, and then each kind once. A paste waits for the server (5 s at most); the data object may outlive
// the session, and then pastes nothing.
class RemoteClipboardData : public QMimeData
{
public:
    explicit RemoteClipboardData(std::shared_ptr<RemoteClipboardSource> source) : m_source(std::move(source)) {}

    const RemoteClipboardSource* source() const { return m_source.get(); }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<RemoteClipboardSource> m_source;
};

// The local clipboard's side of one session's clipboard, on the window's thread: tells the session what
// the local clipboard holds whenever it changes, puts what the server offers on it, and reads local data
// when the server pastes.
class ClipboardBridge : public QObject
{
public:
    explicit ClipboardBridge(QObject* parent = nullptr);

    // The session now (null: none); the local clipboard's kinds are told to a new one.
    void SetSession(FreeRdpSession* session);
    // The server's clipboard changed.
    void TakeRemoteOffer(std::shared_ptr<RemoteClipboardSource> source);
    // The server pastes `kind`: the local data goes to the session.
    void AnswerServer(uint64_t request, ClipboardKind kind);

private:
    void LocalChanged();
    // Whether the local clipboard holds what this session's server gave.
    bool HoldsOwnOffer() const;
    std::optional<std::string> LocalData(ClipboardKind kind) const;

    FreeRdpSession* m_session = nullptr;
    std::weak_ptr<RemoteClipboardSource> m_ownOffer;
};

// The kinds a clipboard's data holds, as the server can take them.
std::set<ClipboardKind> KindsOf(const QMimeData& data);
