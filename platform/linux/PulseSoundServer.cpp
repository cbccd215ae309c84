/*
 * Checks whether a PulseAudio sound server accepts a connection, with NOAUTOSPAWN so that none
 * gets started by the check. A private main loop is turned by hand until the context is ready,
 * fails, or two seconds pass. The context is disconnected and released before the loop is freed.
 */
#include "platform/SoundServer.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <chrono>

namespace platform {

bool SoundServerAnswers()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr)
        return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "orvanta");
    bool ready = false;
    if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            pa_context_state_t state = pa_context_get_state(context);
            // Only READY counts; a failed or terminated state, or the deadline, ends the wait with
            // false.
            ready = state == PA_CONTEXT_READY;
            if (ready || !PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline)
                break;
            // Slices of 100 ms, so that a server that never answers cannot hold the caller.
            if (pa_mainloop_prepare(loop, 100000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

} // namespace platform
