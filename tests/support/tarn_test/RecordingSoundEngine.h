#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/sound/WwiseGameObject.h"
#include "middleware/sound/SoundEngine.h"
#include "middleware/sound/SoundEngineBackend.h"

namespace tarn_test {

// A sound engine for battle tests: it plays every event, prepares every bank
// at once (or holds the preparations while a test wants) and records which
// events were posted on which object, in order. Installed behind the
// SoundEngine functions while it lives. Game thread only (it reports bank
// preparations inside the request or CompleteHeldBankPreparations).
class RecordingSoundEngine final : public middleware::sound::SoundEngineBackend {
public:
    struct PostedEvent {
        std::string m_Name;
        middleware::sound::GameObjectId m_Object;

        bool operator==(const PostedEvent&) const = default;
    };

    RecordingSoundEngine() : m_Previous(middleware::sound::SoundEngine::SetBackendForTesting(this)) {}
    ~RecordingSoundEngine() override { middleware::sound::SoundEngine::SetBackendForTesting(m_Previous); }
    RecordingSoundEngine(const RecordingSoundEngine&) = delete;
    RecordingSoundEngine& operator=(const RecordingSoundEngine&) = delete;

    std::vector<PostedEvent> TakeEvents() { return std::exchange(m_Events, {}); }

    // Every SetPosition, in order.
    struct PlacedObject {
        middleware::sound::GameObjectId m_Object;
        middleware::sound::Transform m_Transform;
    };
    std::vector<PlacedObject> TakePositions() { return std::exchange(m_Positions, {}); }

    bool Initialize(const middleware::sound::InitSettings&) override { return m_FlgInitialized = true; }
    void Terminate() override { m_FlgInitialized = false; }
    bool IsInitialized() override { return m_FlgInitialized; }
    void RenderAudio() override {}
    middleware::sound::Result PrepareBank(middleware::sound::PreparationType, const std::string&,
                                          middleware::sound::BankCallback callback, void* cookie) override
    {
        if (m_FlgHoldBankPreparations) {
            m_HeldPreparations.push_back({callback, cookie});
        } else if (callback) {
            callback(middleware::sound::kResultSuccess, cookie);
        }
        return middleware::sound::kResultSuccess;
    }
    // Reports the held bank preparations as prepared, in request order.
    void CompleteHeldBankPreparations()
    {
        for (const HeldPreparation& held : std::exchange(m_HeldPreparations, {})) {
            if (held.m_Callback) held.m_Callback(middleware::sound::kResultSuccess, held.m_Cookie);
        }
    }
    middleware::sound::Result ClearBanks() override { return middleware::sound::kResultSuccess; }
    bool GetStartupEvent(const std::string&, std::string&) override { return false; }
    middleware::sound::Result RegisterGameObject(middleware::sound::GameObjectId, const char*) override
    {
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::Result UnregisterGameObject(middleware::sound::GameObjectId) override
    {
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::Result UnregisterAllGameObjects() override { return middleware::sound::kResultSuccess; }
    middleware::sound::Result SetDefaultListeners(std::span<const middleware::sound::GameObjectId>) override
    {
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::Result SetPosition(middleware::sound::GameObjectId id,
                                          const middleware::sound::Transform& transform) override
    {
        m_Positions.push_back({id, transform});
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::PlayingId PostEvent(const std::string& eventName, middleware::sound::GameObjectId id) override
    {
        m_Events.push_back({eventName, id});
        return static_cast<middleware::sound::PlayingId>(m_Events.size());
    }
    void StopAll(middleware::sound::GameObjectId) override {}
    middleware::sound::Result SetRTPCValue(const std::string&, float, middleware::sound::GameObjectId) override
    {
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::Result ResetRTPCValue(const std::string&, middleware::sound::GameObjectId) override
    {
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::Result SetState(const std::string&, const std::string&) override
    {
        return middleware::sound::kResultSuccess;
    }
    middleware::sound::Result SetSwitch(const std::string&, const std::string&,
                                        middleware::sound::GameObjectId) override
    {
        return middleware::sound::kResultSuccess;
    }
    bool MixOutput(float*, std::size_t) override { return false; }

    // Set: bank preparations are not reported until
    // CompleteHeldBankPreparations, so that a bank stays loading.
    bool m_FlgHoldBankPreparations = false;

private:
    struct HeldPreparation {
        middleware::sound::BankCallback m_Callback;
        void* m_Cookie;
    };

    middleware::sound::SoundEngineBackend* m_Previous;
    std::vector<HeldPreparation> m_HeldPreparations;
    std::vector<PostedEvent> m_Events;
    std::vector<PlacedObject> m_Positions;
    bool m_FlgInitialized = false;
};

// A sound object with a fixed identifier, whose events reach the installed
// engine (a RecordingSoundEngine in tests) like those of a real object.
class RecordingSoundObject final : public application::WwiseGameObject {
public:
    explicit RecordingSoundObject(std::uint64_t id) : m_ID(id) {}
    std::uint64_t GetID() const override { return m_ID; }

private:
    std::uint64_t m_ID;
};

} // namespace tarn_test
