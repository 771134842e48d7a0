#pragma once

namespace application {

class LuaState;

// The small libraries that the script host registers itself, after TARN:
// `GFX` (the UI kit's fonts, images and script tables), `Wwise` (the sound
// engine) and `Video` (movie playback). They keep no state of their own.
void RegisterGfxLibrary(LuaState& state);
void RegisterWwiseLibrary(LuaState& state);
void RegisterVideoLibrary(LuaState& state);

// `GameDebug`, registered before TARN: on-screen debug text, the script log
// and the test-mode AI-difficulty request.
void RegisterGameDebugLibrary(LuaState& state);

} // namespace application
