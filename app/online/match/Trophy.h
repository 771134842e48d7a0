#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/RendererHook.h"

namespace middleware::client {
class Client;
struct UserAchievementStored_t;
template <class Record>
class ClientCallback;
} // namespace middleware::client

namespace application {

class BattleProfile;
class CoinIndicator;
class GameProgress;
class OnlinePlayAccount;
class OwnerSetting;

// The achievement service's interface, in the order of its operations.
class Trophy_base : public RendererHook {
public:
    ~Trophy_base() override = default;
    void OnRendererEvent(int code) override = 0;
    virtual bool Unlock(int kind, int value) = 0;
    virtual bool HasFreeSpace() = 0;
    virtual void SetUnlockedIdAll() = 0;
};

// The achievements. Scripts ask for an unlock check at fixed moments of the
// game (the kind of the request, with a value); the check of that kind looks
// at the progress record, the owner settings, the battle profile and the
// account's play record, marks what it grants in the progress record and
// sets it on the statistics service, which keeps an achievement once set (a
// second check sends the same ones again).
//
// Requests come from the game thread; the stored-achievement handler runs
// wherever the client's pump runs and only writes a debug line.
class Trophy final : public Trophy_base {
public:
    static constexpr std::int32_t kErrorBusy = 170;
    static constexpr int kAchievementCount = 46;
    static constexpr int kKindBattleResult = 3;
    static constexpr int kKindOnlineBattleResult = 4;
    static constexpr int kKindArcadeClear = 5;
    static constexpr int kKindTutorialClear = 6;
    static constexpr int kKindArcadeSpecialIntrude = 7;
    static constexpr int kKindTimeAttack = 8;
    static constexpr int kKindSurvival = 9;
    static constexpr int kKindTrial = 10;
    static constexpr int kKindStoryClear = 11;
    static constexpr int kKindStoryChapterOpen = 12;
    static constexpr int kKindOnlineCreateRoom = 13;
    static constexpr int kKindCreateCustomizeColor = 14;
    static constexpr int kKindCustomizeProfile = 15;
    static constexpr int kKindUnlockAll = 16;
    // Kinds above this are answered true at once.
    static constexpr int kLastKind = 17;

    // What the checks read and where the achievements go. Not owned.
    struct Sources {
        GameProgress* m_Progress = nullptr;
        OwnerSetting* m_Settings = nullptr;
        BattleProfile* m_Profile = nullptr;
        CoinIndicator* m_Indicator = nullptr;
        OnlinePlayAccount* m_Account = nullptr;
        middleware::client::Client* m_Client = nullptr;
    };

    // The program's service on the program's singletons, built on first use.
    static Trophy& GetInstance();

    // Registers the stored-achievement handler and reads the application id.
    explicit Trophy(const Sources& sources);
    ~Trophy() override;

    Trophy(const Trophy&) = delete;
    Trophy& operator=(const Trophy&) = delete;

    void OnRendererEvent(int /*code*/) override {}
    // Runs the check of `kind` and stores what it found. True for a kind
    // above kLastKind, for a check that found nothing and while logged off
    // (the achievements are then only marked in the progress record);
    // otherwise the answer of the service's store. False while busy.
    bool Unlock(int kind, int value) override;
    bool HasFreeSpace() override { return true; }
    void SetUnlockedIdAll() override {}

    bool IsBusy() const noexcept { return m_FlgBusy; }
    // 0, or kErrorBusy after a request refused while busy.
    std::int32_t GetLastError() const noexcept { return m_LastError; }
    // The ids the last check collected, in the order it found them.
    const std::vector<int>& GetCollected() const noexcept { return m_Collected; }
    // The kind and value of the last check run (0, 0 before the first).
    int GetKind() const noexcept { return m_Kind; }
    std::int32_t GetValue() const noexcept { return m_Value; }

    // The service's name of an achievement id; "fail" outside 1 to 46.
    static const char* GetAchievementApiName(int id) noexcept;

    // Nothing here sets the busy flag: a request completes inside Unlock.
    void SetBusyForTesting(bool busy) noexcept { m_FlgBusy = busy; }
    void ResetForTesting() noexcept;

private:
    void RunChecks(int kind);
    void CheckStatistics();
    void CheckArcade();
    void CheckOnlineRecord();
    void CheckTimeAttack();
    void CheckTrial();
    void CheckStoryChapters();
    // Whether the scene mode is arcade, online or online arcade.
    bool IsQualifyingSceneMode() const;
    // The side the primary user plays (player 1's first); -1 for neither.
    int FindHumanSide() const;
    void AddAchievement(int id);
    void OnAchievementStored(const middleware::client::UserAchievementStored_t& stored) const;

    Sources m_Sources;
    bool m_FlgBusy = false;
    std::int32_t m_LastError = 0;
    std::vector<int> m_Collected;
    int m_Kind = 0;
    std::int32_t m_Value = 0;
    std::uint32_t m_AppId = 0;
    std::unique_ptr<middleware::client::ClientCallback<middleware::client::UserAchievementStored_t>> m_StoredCallback;
};

} // namespace application
