#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"

#include <mutex>

#include "app/battle/BattleProfile.h"
#include "app/battle/FighterAIEnvironment.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayRecord.h"
#include "app/sound/WwiseIntegrator.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace application {

namespace {

class SystemSound final : public CoinIndicatorEnvironment::Sound {
public:
    explicit SystemSound(std::unique_ptr<WwiseGameObject> object) : m_Object(std::move(object)) {}
    void PostEvent(const char* event) override { m_Object->PostEvent(event); }

private:
    std::unique_ptr<WwiseGameObject> m_Object;
};

class SystemCoinIndicatorEnvironment final : public CoinIndicatorEnvironment {
public:
    int GetGameState(int side) override { return Profile().m_PlayerState[side & 1].game_state; }
    void SetGameState(int side, int state) override { Profile().SetGameState(side, state); }
    int GetChallengerSide() override { return Profile().m_ChallengerSide; }
    std::int32_t GetBattleScore(int side) override { return Profile().m_PlayerState[side & 1].battle_score; }
    std::int32_t GetWinCount(int side) override { return Profile().m_PlayerState[side & 1].win_count; }
    std::int32_t GetRoundTimeCount() override { return Profile().m_RoundTimeCount; }
    halde::HdRefCountablePtr<Input> GetSideInput(int side) override
    {
        return Profile().m_PlayerState[side & 1].game_operation.m_Input;
    }

    int GetKeyRecordMode() override { return FighterAIEnvironment::GetInstance().GetKeyRecordMode(); }
    // The training dummy's queue holds every frame recorded so far.
    std::uint32_t GetRecordedFrameCount(int side) override
    {
        PlayerPort& port = PlayerPort::GetInstance();
        std::lock_guard<std::mutex> lock(port.GetKeyOperationMutex());
        return static_cast<std::uint32_t>(port.GetPlayer(side).m_KeyOperationQueue.size());
    }
    std::optional<std::string> GetReplayPlayerName(int side) override
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard<std::mutex> lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        if (!record) return std::nullopt;
        return record->GetPlayerName(side);
    }

    // No translator or text drawer is part of the program yet: the users are
    // taken at once and no text is made or sent.
    bool IsTranslatorReady() override { return false; }
    std::string ConvertMessageID(const char*) override { return {}; }
    bool IsTextDrawerReady() override { return true; }
    std::unique_ptr<Text> CreateText(const TextSpec&) override { return nullptr; }

    void BroadcastStateString(int side, const std::string& text, const char* font) override
    {
        const GFxValue args[] = {GFxValue(static_cast<double>(side)), GFxValue(text.c_str()), GFxValue(font)};
        GFX_dispatcherHook::Broadcast("eventStateString", args, font ? 3u : 2u);
    }

    std::unique_ptr<Sound> CreateSoundObject() override
    {
        return std::make_unique<SystemSound>(WwiseIntegrator::GetInstance().CreateGameObject());
    }

private:
    static BattleProfile& Profile() { return BattleProfile::GetInstance(); }
};

} // namespace

CoinIndicatorEnvironment& GetSystemCoinIndicatorEnvironment()
{
    static SystemCoinIndicatorEnvironment instance;
    return instance;
}

} // namespace application
