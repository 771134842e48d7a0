#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "middleware/sound/AudioOutput.h"
#include "middleware/sound/Mixer.h"
#include "middleware/sound/SoundBank.h"
#include "middleware/sound/SoundEngineBackend.h"

namespace middleware::sound {

// The engine behind the SoundEngine functions (see SoundEngine.h for what
// each operation means).
//
// Three threads meet here. The game thread calls the API, which checks its
// arguments against the registered objects and prepared banks (under
// m_ApiLock) and queues MixCommands. The bank thread reads bank files
// without any lock and enters finished banks under m_ApiLock. The audio
// thread mixes under m_MixLock, into which RenderAudio moves the queued
// commands. Lock order: m_ApiLock before m_MixLock; m_JobLock alone.
class SoundEngineImpl final : public SoundEngineBackend {
public:
    // Never destroyed: a program that exits without Terminate must not have
    // a running thread destroyed under it.
    static SoundEngineImpl& GetInstance();

    void SetInitializeFailure(bool fail) { m_FlgFailInitialize.store(fail); }

    bool Initialize(const InitSettings& settings) override;
    void Terminate() override;
    bool IsInitialized() override { return m_FlgInitialized.load(); }
    void RenderAudio() override;

    Result PrepareBank(PreparationType type, const std::string& bankName, BankCallback callback, void* cookie) override;
    Result ClearBanks() override;
    bool GetStartupEvent(const std::string& bankName, std::string& eventName) override;

    Result RegisterGameObject(GameObjectId id, const char* name) override;
    Result UnregisterGameObject(GameObjectId id) override;
    Result UnregisterAllGameObjects() override;
    Result SetDefaultListeners(std::span<const GameObjectId> listeners) override;
    Result SetPosition(GameObjectId id, const Transform& transform) override;

    PlayingId PostEvent(const std::string& eventName, GameObjectId id) override;
    void StopAll(GameObjectId id) override;
    Result SetRTPCValue(const std::string& parameter, float value, GameObjectId scope) override;
    Result ResetRTPCValue(const std::string& parameter, GameObjectId scope) override;
    Result SetState(const std::string& group, const std::string& state) override;
    Result SetSwitch(const std::string& group, const std::string& state, GameObjectId id) override;

    bool MixOutput(float* frames, std::size_t frameCount) override;
    Result AddStreamVoice(std::shared_ptr<StreamVoice> voice) override;
    Result RemoveStreamVoice(std::shared_ptr<StreamVoice> voice) override;
    int GetSampleRate() override;

private:
    struct BankJob {
        PreparationType m_Type = PreparationType::kLoad;
        std::string m_Name;
        BankCallback m_Callback = nullptr;
        void* m_Cookie = nullptr;
    };
    struct PreparedBank {
        std::shared_ptr<const SoundBank> m_Bank;
        int m_PrepareCount = 0;
    };
    struct ObjectRecord {
        std::string m_Name;
        Transform m_Transform;
    };

    SoundEngineImpl() = default;

    void RunBankThread();
    Result LoadBank(const std::string& name);
    Result UnloadBank(const std::string& name);
    void StopBankThread();

    // The callers hold m_ApiLock.
    void QueueCommand(MixCommand command) { m_PendingCommands.push_back(std::move(command)); }
    bool IsRegistered(GameObjectId id) const { return m_Objects.contains(id); }
    void UpdateAudible();
    const SoundBank* FindEventBank(const std::string& eventName, std::uint32_t& event) const;

    static void MixFromDevice(void* self, float* frames, std::size_t frameCount);

    std::atomic<bool> m_FlgInitialized{false};
    std::atomic<bool> m_FlgFailInitialize{false};

    std::mutex m_ApiLock;
    InitSettings m_Settings;
    std::map<GameObjectId, ObjectRecord> m_Objects;
    std::vector<GameObjectId> m_DefaultListeners;
    bool m_FlgAudible = false;
    std::map<std::string, PreparedBank> m_Banks;
    std::uint64_t m_LastBankSerial = 0;
    PlayingId m_LastPlayingId = kInvalidPlayingId;
    std::vector<MixCommand> m_PendingCommands;

    std::mutex m_JobLock;
    std::condition_variable m_JobSignal;
    std::deque<BankJob> m_Jobs;
    bool m_FlgAcceptJobs = false;
    bool m_FlgStopJobs = false;
    std::thread m_BankThread;

    std::mutex m_MixLock;
    std::unique_ptr<Mixer> m_Mixer;
    AudioOutput m_Output;
};

} // namespace middleware::sound
