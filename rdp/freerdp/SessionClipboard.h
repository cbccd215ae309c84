#pragma once

#include "ClipboardFormats.h"
#include "FileClipboard.h"
#include "RemoteClipboardSource.h"

#include <freerdp/client/cliprdr.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FreeRdpSession;
typedef struct s_wClipboard wClipboard;

// The clipboard channel, both ways, with delayed rendering: each side announces the kinds it has (text,
// HTML, pictures, files), and data travels only when a program pastes. The channel's own thread copies
// what arrives and posts it to the session thread, which alone keeps this state, converts with the
// library's clipboard and answers.
class SessionClipboard
{
public:
    explicit SessionClipboard(FreeRdpSession& session);
    ~SessionClipboard();
    SessionClipboard(const SessionClipboard&) = delete;
    SessionClipboard& operator=(const SessionClipboard&) = delete;

    // The channel came and went (session thread).
    void Connected(CliprdrClientContext* channel);
    void Disconnected();

    // Session thread: the local clipboard has these kinds now (none: it is empty, or holds what this
    // session's server gave).
    void OfferLocal(std::set<ClipboardKind> kinds);
    // Session thread: the local data for the server's request `request`, in its local form (UTF-8
    // text, UTF-8 HTML, a DIB, a list of file addresses); nothing when there is none.
    void AnswerServer(uint64_t request, std::optional<std::string> data);

private:
    friend struct ClipboardCallbacks;

    // What arrives, on the session thread.
    void ServerCapabilities(uint32_t flags);
    void MonitorReady();
    void ServerOffers(const std::vector<RemoteFormat>& formats);
    void ServerAsksFor(uint32_t format);
    void ServerSent(bool ok, std::string data);

    void AnnounceLocal();
    void Fetch(const std::shared_ptr<ClipboardFetch>& fetch);
    void RequestNext();
    void SendAnswers();
    void EndRemoteOffer();
    std::optional<std::string> LocalFormOf(ClipboardKind kind, const RemoteFormat& format, std::string data);
    std::optional<std::string> RemoteFormOf(ClipboardKind kind, uint32_t format, const std::string& data);
    uint32_t LocalFormatId(ClipboardKind kind) const;

    // The sizes of the files the server's last list names (unknown: none), for the FUSE thread's reads.
    struct RemoteFileSizes
    {
        std::mutex lock;
        std::vector<std::optional<uint64_t>> sizes;
    };
    void KeepRemoteFileSizes(const std::string& list);
    // A read of a remote file's contents, from the library's FUSE thread: a range past the file's end is
    // answered empty here and a range over it is cut, since some servers (xrdp 0.9) fail both, and the
    // reader would get an error at every file's end.
    uint32_t RequestFileRange(CliprdrClientContext* channel, const CLIPRDR_FILE_CONTENTS_REQUEST& request);

    FreeRdpSession& m_session;
    RemoteFileSizes m_remoteFileSizes;
    pcCliprdrClientFileContentsRequest m_sendFileContentsRequest = nullptr; // the library's own
    // Session thread only, from here on.
    CliprdrClientContext* m_channel = nullptr;
    wClipboard* m_converter = nullptr; // the library's clipboard, used for its conversions
    std::unique_ptr<FileClipboard> m_files;
    uint32_t m_serverFlags = 0;
    bool m_ready = false; // the first format list went out
    std::set<ClipboardKind> m_localKinds;
    // The server's side: its offer, the fetches waiting for its data (the protocol answers requests in
    // order, one at a time here), and the source the local clipboard reads from.
    std::map<ClipboardKind, RemoteFormat> m_remoteOffer;
    std::shared_ptr<RemoteClipboardSource> m_remoteSource;
    std::deque<std::shared_ptr<ClipboardFetch>> m_fetches;
    bool m_requestOut = false;
    // The server's requests for local data, answered in the order they came.
    struct ServerRequest
    {
        uint64_t id = 0;
        uint32_t format = 0;
        std::optional<ClipboardKind> kind;
        bool answered = false;
        std::optional<std::string> data;
    };
    std::deque<ServerRequest> m_serverRequests;
    uint64_t m_nextRequest = 1;
};
