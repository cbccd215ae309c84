#pragma once

#include "ClipboardFormats.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// One pick-up of remote clipboard data: the window's thread waits for it, the session thread finishes it.
class ClipboardFetch
{
public:
    explicit ClipboardFetch(ClipboardKind kind) : m_kind(kind) {}
    ClipboardKind kind() const { return m_kind; }

    // The data (nothing: none came); only the first call counts.
    void Finish(std::optional<std::string> data);
    // Waits at most `limit` for Finish; the data, or nothing.
    std::optional<std::string> Wait(std::chrono::milliseconds limit);
    // Finished without data: worth asking again.
    bool EndedEmpty();
    // Not finished, and someone already waited for it in vain: later pastes do not wait again.
    bool Overdue();

private:
    const ClipboardKind m_kind;
    std::mutex m_lock;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_waitedInVain = false;
    std::optional<std::string> m_data;
};

// What the server's clipboard offered at one moment, shared by the local clipboard's data object (which
// may outlive the session) and the session that fetches it. Data is fetched only when a program pastes.
class RemoteClipboardSource
{
public:
    // `fetch` hands a fetch to the session's thread; it is called with this source's lock held, so it
    // must only post.
    RemoteClipboardSource(std::set<ClipboardKind> kinds, std::function<void(std::shared_ptr<ClipboardFetch>)> fetch);

    const std::set<ClipboardKind>& kinds() const { return m_kinds; }

    // From any thread but the session's: the data of `kind` in its local form (UTF-8 text, UTF-8 HTML, a
    // BMP file, a list of file addresses); nothing when the server has none, the session went or `limit`
    // passed. The server is asked once per kind: later pastes take its answer, also one that came after a
    // paste gave up waiting; until that late answer comes, pastes get nothing at once instead of blocking
    // their thread again. Only a fetch that ended empty is asked again.
    std::optional<std::string> Fetch(ClipboardKind kind, std::chrono::milliseconds limit);

    // The session thread: the server offers something else now, or the session ends. Every fetch under
    // way ends empty, and later ones at once; what came before stays for pastes.
    void End();

private:
    const std::set<ClipboardKind> m_kinds;
    std::mutex m_lock; // guards what follows
    std::function<void(std::shared_ptr<ClipboardFetch>)> m_fetch; // empty once ended
    std::map<ClipboardKind, std::shared_ptr<ClipboardFetch>> m_fetches; // the latest of each kind
};
