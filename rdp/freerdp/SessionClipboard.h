#pragma once

#include "SessionObserver.h"

#include <string>

class FreeRdpSession;
struct s_cliprdr_client_context;

// The clipboard channel: text both ways. The channel's own thread only posts what arrives to the session
// thread, which alone keeps the state and answers.
class SessionClipboard
{
public:
    explicit SessionClipboard(FreeRdpSession& session) : m_session(session) {}

    // The channel came and went (session thread).
    void Connected(s_cliprdr_client_context* channel);
    void Disconnected();
    // The local clipboard's text now (empty: none), offered to the server (session thread).
    void SetLocalText(const std::u16string& text);

private:
    friend struct ClipboardCallbacks;

    void MonitorReady();
    void ServerOffers(bool text);
    void ServerAsksFor(uint32_t format);
    void ServerSent(const std::u16string& text);
    void AnnounceLocalText();

    FreeRdpSession& m_session;
    // Session thread only.
    s_cliprdr_client_context* m_channel = nullptr;
    std::u16string m_localText;
    std::u16string m_lastRemoteText;
};
