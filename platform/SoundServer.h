#pragma once

namespace platform {

// Whether a sound server (PulseAudio, or PipeWire's pulse server) takes connections from this process
// now, as PULSE_SERVER or the user's usual socket names it; asked within about two seconds, never
// starting one.
bool SoundServerAnswers();

} // namespace platform
