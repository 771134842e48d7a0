#pragma once

#include <cstdint>
#include <string>

namespace middleware::sound {

// A game object (sound emitter or listener) chosen by the caller. 0 is never a
// valid object; all bits set is the scope "every game object".
using GameObjectId = std::uint64_t;
inline constexpr GameObjectId kInvalidGameObject = 0;
inline constexpr GameObjectId kAllGameObjects = ~GameObjectId{0};

// One posted event; 0 means the event did not play.
using PlayingId = std::uint32_t;
inline constexpr PlayingId kInvalidPlayingId = 0;

// Result codes of the engine's operations. Success is 1, as callers test.
enum Result : int {
    kResultSuccess = 1,
    kResultFail = 2,
    kResultNotInitialized = 3,
    kResultInvalidParameter = 4,
    kResultIdNotFound = 5,
    kResultFileNotFound = 6,
    kResultInvalidFile = 7,
    // A bank request still queued when the engine stopped.
    kResultCancelled = 8,
};

enum class PreparationType { kLoad, kUnload };

// Reports the outcome of one accepted bank preparation request, on the
// engine's bank thread. The engine holds no lock while it calls, so the
// callback may call the engine again.
using BankCallback = void (*)(Result result, void* cookie);

struct Vector3 {
    float m_X = 0.0f;
    float m_Y = 0.0f;
    float m_Z = 0.0f;
};

// Orientation front, orientation top and position of a game object.
struct Transform {
    Vector3 m_OrientationFront;
    Vector3 m_OrientationTop;
    Vector3 m_Position;
};

enum class OutputMode {
    // Mixed into the SDL audio device (silently discarded when none opens).
    kDevice,
    // No device: the caller pulls the mix with SoundEngine::MixOutput.
    kManual,
};

struct InitSettings {
    // Folder of the bank files and their media; bank names and media paths
    // are relative to it and never leave it.
    std::string m_BasePath = "sound/";
    int m_SampleRate = 48000;
    OutputMode m_OutputMode = OutputMode::kDevice;
};

inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 192000;
// The mix is interleaved 32-bit float stereo.
inline constexpr int kOutputChannels = 2;

} // namespace middleware::sound
