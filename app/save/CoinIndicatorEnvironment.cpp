/*
 * Keeps one global pointer to the environment in use and falls back to a silent built-in one while
 * that pointer is null. Install swaps the pointer and GetCurrent follows it at each call, so a
 * caller that asks anew sees a change at once. The built-in answers are neutral: zeros, empty
 * strings and null objects.
 */
#include "app/save/CoinIndicatorEnvironment.h"

namespace application {

namespace {

// Nothing above the save layer is linked: nobody plays, nothing is shown or
// heard.
class OfflineCoinIndicatorEnvironment final : public CoinIndicatorEnvironment {
public:
    int GetGameState(int) override { return 0; }
    void SetGameState(int, int) override {}
    int GetChallengerSide() override { return 0; }
    std::int32_t GetBattleScore(int) override { return 0; }
    std::int32_t GetWinCount(int) override { return 0; }
    std::int32_t GetRoundTimeCount() override { return 0; }
    halde::HdRefCountablePtr<Input> GetSideInput(int) override { return nullptr; }
    int GetKeyRecordMode() override { return 0; }
    std::uint32_t GetRecordedFrameCount(int) override { return 0; }
    std::optional<std::string> GetReplayPlayerName(int) override { return std::nullopt; }
    // False makes ShowSideState return before it formats or sends anything.
    bool IsTranslatorReady() override { return false; }
    std::string ConvertMessageID(const char*) override { return {}; }
    bool IsTextDrawerReady() override { return true; }
    std::unique_ptr<Text> CreateText(const TextRequest&) override { return nullptr; }
    void BroadcastStateString(int, const std::string&, const char*) override {}
    std::unique_ptr<Sound> CreateSoundObject() override { return nullptr; }
};

CoinIndicatorEnvironment* g_Installed = nullptr;

} // namespace

CoinIndicatorEnvironment& CoinIndicatorEnvironment::GetCurrent()
{
    static OfflineCoinIndicatorEnvironment offline;
    return g_Installed ? *g_Installed : offline;
}

// Only the pointer is stored, so an environment must be uninstalled with null before it is
// destroyed.
void CoinIndicatorEnvironment::Install(CoinIndicatorEnvironment* environment) noexcept { g_Installed = environment; }

} // namespace application
