#pragma once

#include "ClipboardFormats.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

private:
    const ClipboardKind m_kind;
    std::mutex m_lock;
    std::condition_variable m_finished;
    bool m_done = false;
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
    // passed.
    std::optional<std::string> Fetch(ClipboardKind kind, std::chrono::milliseconds limit);

    // The session thread: the server offers something else now, or the session ends. Every fetch under
    // way ends empty, and later ones at once.
    void End();

private:
    const std::set<ClipboardKind> m_kinds;
    std::mutex m_lock; // guards what follows
    std::function<void(std::shared_ptr<ClipboardFetch>)> m_fetch; // empty once ended
    std::vector<std::weak_ptr<ClipboardFetch>> m_underWay;
};
