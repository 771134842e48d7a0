/*
 * An abstract interface with one virtual operation for nearly every sound engine function, which
 * lets a test replace the whole engine behind them. A caller's arguments arrive here unchanged, so
 * validation, locking and queueing are left to the implementation. Most operations are pure
 * virtual; the stream voice calls and the sample rate have defaults that answer as a stopped
 * engine would.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {
// The declaration is enough here, since a shared_ptr to an incomplete type can be passed and
// destroyed.
class StreamVoice;
}

namespace middleware::sound {

// What stands behind the SoundEngine functions: the engine of this library,
// or a test's fake installed with SoundEngine::SetBackendForTesting. Every
// operation means what its SoundEngine function says.
class SoundEngineBackend {
public:
    virtual ~SoundEngineBackend() = default;

    // No default arguments here: they live on the free functions, because a default on a virtual
    // is picked by the static type and could differ between overrides.
    virtual bool Initialize(const InitSettings& settings) = 0;
    virtual void Terminate() = 0;
    virtual bool IsInitialized() = 0;
    virtual void RenderAudio() = 0;

    virtual Result PrepareBank(PreparationType type, const std::string& bankName, BankCallback callback, void* cookie) = 0;
    virtual Result ClearBanks() = 0;
    virtual bool GetStartupEvent(const std::string& bankName, std::string& eventName) = 0;

    virtual Result RegisterGameObject(GameObjectId id, const char* name) = 0;
    virtual Result UnregisterGameObject(GameObjectId id) = 0;
    virtual Result UnregisterAllGameObjects() = 0;
    virtual Result SetDefaultListeners(std::span<const GameObjectId> listeners) = 0;
    virtual Result SetPosition(GameObjectId id, const Transform& transform) = 0;

    virtual PlayingId PostEvent(const std::string& eventName, GameObjectId id) = 0;
    virtual void StopAll(GameObjectId id) = 0;
    virtual Result SetRTPCValue(const std::string& parameter, float value, GameObjectId scope) = 0;
    virtual Result ResetRTPCValue(const std::string& parameter, GameObjectId scope) = 0;
    virtual Result SetState(const std::string& group, const std::string& state) = 0;
    virtual Result SetSwitch(const std::string& group, const std::string& state, GameObjectId id) = 0;

    virtual bool MixOutput(float* frames, std::size_t frameCount) = 0;

    // Fed voices; a backend without a mix takes none.
    virtual Result AddStreamVoice(std::shared_ptr<StreamVoice>) { return kResultNotInitialized; }
    virtual Result RemoveStreamVoice(std::shared_ptr<StreamVoice>) { return kResultNotInitialized; }
    // 0 also means a stopped engine, so callers need to handle it before dividing by the rate.
    virtual int GetSampleRate() { return 0; }
};

} // namespace middleware::sound
