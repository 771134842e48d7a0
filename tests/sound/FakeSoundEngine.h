#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "middleware/sound/SoundEngineBackend.h"

namespace sound_test {

// A sound engine that records every call as text and keeps bank requests
// until the test completes them, from a thread of its own as the real
// engine does. Like the real engine it refuses bank requests while not
// initialised. Installed behind the SoundEngine functions for its lifetime.
class FakeSoundEngine final : public middleware::sound::SoundEngineBackend {
public:
    struct BankRequest {
        middleware::sound::PreparationType m_Type = middleware::sound::PreparationType::kLoad;
        std::string m_Name;
        middleware::sound::BankCallback m_Callback = nullptr;
        void* m_Cookie = nullptr;
        bool m_FlgReported = false;
    };

    FakeSoundEngine();
    ~FakeSoundEngine() override;

    // --- Script -----------------------------------------------------------
    void FailInitialize() { m_FlgFailInitialize = true; }
    void RefuseBankRequests() { m_FlgRefuseBanks = true; }
    // Events PostEvent plays; others answer 0.
    void AddKnownEvent(const std::string& name) { m_KnownEvents.push_back(name); }
    void SetStartupEvent(const std::string& bank, const std::string& event) { m_StartupEvents[bank] = event; }

    // Reports load request number index (counting loads only) from a new
    // thread and waits for that thread; returns its id. Terminate and the
    // destructor report the open ones as cancelled.
    std::thread::id CompleteLoad(std::size_t index, middleware::sound::Result result);

    // --- Records ----------------------------------------------------------
    std::vector<std::string> TakeCalls();
    int CountCalls(const std::string& call) const;
    std::vector<BankRequest> GetLoadRequests() const;

    // --- SoundEngineBackend -------------------------------------------------
    bool Initialize(const middleware::sound::InitSettings& settings) override;
    void Terminate() override;
    bool IsInitialized() override;
    void RenderAudio() override { Record("RenderAudio"); }
    middleware::sound::Result PrepareBank(middleware::sound::PreparationType type, const std::string& bankName,
                                          middleware::sound::BankCallback callback, void* cookie) override;
    middleware::sound::Result ClearBanks() override;
    bool GetStartupEvent(const std::string& bankName, std::string& eventName) override;
    middleware::sound::Result RegisterGameObject(middleware::sound::GameObjectId id, const char* name) override;
    middleware::sound::Result UnregisterGameObject(middleware::sound::GameObjectId id) override;
    middleware::sound::Result UnregisterAllGameObjects() override;
    middleware::sound::Result SetDefaultListeners(std::span<const middleware::sound::GameObjectId> listeners) override;
    middleware::sound::Result SetPosition(middleware::sound::GameObjectId id,
                                          const middleware::sound::Transform& transform) override;
    middleware::sound::PlayingId PostEvent(const std::string& eventName, middleware::sound::GameObjectId id) override;
    void StopAll(middleware::sound::GameObjectId id) override;
    middleware::sound::Result SetRTPCValue(const std::string& parameter, float value,
                                           middleware::sound::GameObjectId scope) override;
    middleware::sound::Result ResetRTPCValue(const std::string& parameter, middleware::sound::GameObjectId scope) override;
    middleware::sound::Result SetState(const std::string& group, const std::string& state) override;
    middleware::sound::Result SetSwitch(const std::string& group, const std::string& state,
                                        middleware::sound::GameObjectId id) override;
    bool MixOutput(float*, std::size_t) override { return false; }

private:
    void Record(std::string call);
    void CancelOpenLoads();

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<BankRequest> m_LoadRequests;
    bool m_FlgInitialized = false;
    bool m_FlgFailInitialize = false;
    bool m_FlgRefuseBanks = false;
    std::vector<std::string> m_KnownEvents;
    std::map<std::string, std::string> m_StartupEvents;
    middleware::sound::PlayingId m_LastPlayingId = 0;
    middleware::sound::SoundEngineBackend* m_Previous = nullptr;
};

} // namespace sound_test
