/*
 * Passes every free function of the sound engine on to one backend object, chosen afresh at each
 * call: the installed test backend if there is one, otherwise the single SoundEngineImpl. The only
 * state held here is the pointer to the test backend, so a swap takes effect with the next call
 * and moves no banks, objects or commands across. SetInitializeFailureForTesting is the exception
 * to the choice, as it speaks to the real engine directly.
 */
#include "middleware/sound/SoundEngine.h"

#include <atomic>

#include "middleware/sound/SoundEngineImpl.h"

namespace middleware::sound::SoundEngine {

namespace {

// Not owned. Null selects the real engine.
std::atomic<SoundEngineBackend*> g_TestBackend{nullptr};

SoundEngineBackend& Backend()
{
    // The acquire load pairs with the exchange in SetBackendForTesting, so a thread that sees the
    // new pointer also sees the backend as it was built. The reference outlives this load, so a
    // test must keep its backend alive until calls already under way have returned.
    if (SoundEngineBackend* backend = g_TestBackend.load(std::memory_order_acquire)) return *backend;
    return SoundEngineImpl::GetInstance();
}

} // namespace

bool Initialize(const InitSettings& settings) { return Backend().Initialize(settings); }
void Terminate() { Backend().Terminate(); }
bool IsInitialized() { return Backend().IsInitialized(); }
// Skips Backend(): the flag is set on the real engine even while a test backend is installed.
void SetInitializeFailureForTesting(bool fail) { SoundEngineImpl::GetInstance().SetInitializeFailure(fail); }
void RenderAudio() { Backend().RenderAudio(); }

Result PrepareBank(PreparationType type, const std::string& bankName, BankCallback callback, void* cookie)
{
    return Backend().PrepareBank(type, bankName, callback, cookie);
}

Result ClearBanks() { return Backend().ClearBanks(); }

bool GetStartupEvent(const std::string& bankName, std::string& eventName)
{
    return Backend().GetStartupEvent(bankName, eventName);
}

Result RegisterGameObject(GameObjectId id, const char* name) { return Backend().RegisterGameObject(id, name); }
Result UnregisterGameObject(GameObjectId id) { return Backend().UnregisterGameObject(id); }
Result UnregisterAllGameObjects() { return Backend().UnregisterAllGameObjects(); }
Result SetDefaultListeners(std::span<const GameObjectId> listeners) { return Backend().SetDefaultListeners(listeners); }
Result SetPosition(GameObjectId id, const Transform& transform) { return Backend().SetPosition(id, transform); }

PlayingId PostEvent(const std::string& eventName, GameObjectId id) { return Backend().PostEvent(eventName, id); }
void StopAll(GameObjectId id) { Backend().StopAll(id); }

Result SetRTPCValue(const std::string& parameter, float value, GameObjectId scope)
{
    return Backend().SetRTPCValue(parameter, value, scope);
}

Result ResetRTPCValue(const std::string& parameter, GameObjectId scope) { return Backend().ResetRTPCValue(parameter, scope); }
Result SetState(const std::string& group, const std::string& state) { return Backend().SetState(group, state); }

Result SetSwitch(const std::string& group, const std::string& state, GameObjectId id)
{
    return Backend().SetSwitch(group, state, id);
}

bool MixOutput(float* frames, std::size_t frameCount) { return Backend().MixOutput(frames, frameCount); }
Result AddStreamVoice(std::shared_ptr<StreamVoice> voice) { return Backend().AddStreamVoice(std::move(voice)); }
Result RemoveStreamVoice(std::shared_ptr<StreamVoice> voice) { return Backend().RemoveStreamVoice(std::move(voice)); }
int GetSampleRate() { return Backend().GetSampleRate(); }

SoundEngineBackend* SetBackendForTesting(SoundEngineBackend* backend)
{
    // Hands back the pointer it replaces, so nested test fixtures can each put back what they
    // found.
    return g_TestBackend.exchange(backend, std::memory_order_acq_rel);
}

} // namespace middleware::sound::SoundEngine
