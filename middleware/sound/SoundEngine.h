#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {
class SoundEngineBackend;
class StreamVoice;
}

// The sound engine: prepared banks of events (see README.md for the bank
// format), game objects that play them, global parameters and states,
// per-object switches, mixed on SDL2 audio.
//
// Threads: start and stop on one thread while no other calls; everything
// else from one game thread. Commands (events, stops, switches, states,
// parameters, registrations) take effect at the next RenderAudio, in the
// order they were given. Bank files are read on the engine's own thread.
namespace middleware::sound::SoundEngine {

// Starts the engine: its bank thread and, in OutputMode::kDevice, the SDL
// audio device (a machine without sound still starts, and mixes nothing
// audible). Starting a running engine changes nothing and answers true.
// Answers false when the settings are unusable or the test seam asks it to
// fail; the engine then stays stopped.
bool Initialize(const InitSettings& settings = {});

// Stops the engine: cancels bank requests still queued (their callbacks get
// kResultCancelled), stops the bank thread and the device, and forgets every
// bank, object, parameter, state and switch. Stopping a stopped engine does
// nothing.
void Terminate();

bool IsInitialized();

// Makes every following Initialize fail until cleared again.
void SetInitializeFailureForTesting(bool fail);

// Applies the commands given since the last call. Called once a frame.
void RenderAudio();

// Loads (or unloads) the bank file <base path><name>.bank with its media on
// the engine's thread and reports the outcome to callback (which may be
// null) with cookie. A bank is prepared once per name: further loads of a
// prepared name only count up, and unloads count down; the last unload
// removes the bank and stops what it plays. Returns kResultSuccess when the
// request was queued, after which the callback comes exactly once; any other
// result means no callback. Names are relative to the base path: no
// absolute paths, no "." or ".." components, no backslashes.
Result PrepareBank(PreparationType type, const std::string& bankName, BankCallback callback, void* cookie);

// Removes every prepared bank at once and stops what they play.
Result ClearBanks();

// The event a prepared bank names as its start-up music; false when the bank
// is not prepared or names none.
bool GetStartupEvent(const std::string& bankName, std::string& eventName);

// Objects: any id but 0 and all bits set. Registering a registered id keeps it
// (and renames it). Unregistering stops what the object plays.
Result RegisterGameObject(GameObjectId id, const char* name = nullptr);
Result UnregisterGameObject(GameObjectId id);
Result UnregisterAllGameObjects();
// Sound is heard only while at least one default listener is registered.
Result SetDefaultListeners(std::span<const GameObjectId> listeners);
// Kept for the object; the mix does not place sounds in space.
Result SetPosition(GameObjectId id, const Transform& transform);

// Plays the event on a registered object. The first prepared bank that
// defines the name supplies it. Returns the new playing id, or
// kInvalidPlayingId when the object or the event is unknown.
PlayingId PostEvent(const std::string& eventName, GameObjectId id);
// Stops what one object plays, or everything for kAllGameObjects.
void StopAll(GameObjectId id = kAllGameObjects);

// Game parameters are global: scope must be kAllGameObjects. A value applies
// at once (no transition); a reset returns each bank to its own default.
Result SetRTPCValue(const std::string& parameter, float value, GameObjectId scope = kAllGameObjects);
Result ResetRTPCValue(const std::string& parameter, GameObjectId scope = kAllGameObjects);
// States are global; switches belong to one registered object.
Result SetState(const std::string& group, const std::string& state);
Result SetSwitch(const std::string& group, const std::string& state, GameObjectId id);

// OutputMode::kManual only: mixes frameCount interleaved stereo frames into
// frames (overwriting them). Answers false, leaving frames untouched, in the
// device mode or while stopped.
bool MixOutput(float* frames, std::size_t frameCount);

// Adds a fed voice (a movie's sound) to the mix, or takes it out, at the
// next RenderAudio. The voice is mixed while it plays, whatever the
// listeners; its samples are at the engine's rate. kResultNotInitialized
// while the engine is stopped (the voice then plays nowhere).
Result AddStreamVoice(std::shared_ptr<StreamVoice> voice);
Result RemoveStreamVoice(std::shared_ptr<StreamVoice> voice);
// The rate of the mix, or 0 while the engine is stopped.
int GetSampleRate();

// Puts a test's engine behind these functions; null restores the real one.
// Returns the previous test engine (null for the real one).
SoundEngineBackend* SetBackendForTesting(SoundEngineBackend* backend);

} // namespace middleware::sound::SoundEngine
