// One AI frame of a two-computer battle: AIFactory::Update with two AIs
// running the bundled ai.lua against two standing fighters, plus each
// fighter taking its word. Compare the time per iteration with the 16.67 ms
// of a frame at 60 per second.

#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/ai/AIFactory.h"
#include "app/anim/AnimDelegateBase.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/command/CommandTableFactory.h"
#include "app/core/Renderer.h"
#include "app/script/LuaState.h"

namespace application {
namespace {

std::string ReadDataFile(const std::string& path)
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A body that stands where it is put.
class StandingBody final : public AnimDelegateBase {
public:
    explicit StandingBody(float x, bool flipped) : m_Position{x, 0.0f, 0.0f}, m_FlgFlipped(flipped) {}
    int GetActionCount() override { return 0; }
    bool IsAlive() override { return true; }
    bool IsFlipped() override { return m_FlgFlipped; }
    void SetFlip(bool flipped) override { m_FlgFlipped = flipped; }
    void SetAction(int) override {}
    halde::HdVector3 GetPosition() override { return m_Position; }
    halde::HdVector3 GetVelocity() override { return {0.0f, 0.0f, 0.0f}; }
    void SetPosition(const halde::HdVector3& position) override { m_Position = position; }
    void SetVelocity(const halde::HdVector3&) override {}
    void SetPaletteTexture(halde::platform::TexturePtr) override {}
    void PostEvent(int) override {}
    bool HasEvent(int) override { return false; }
    void FreezeOneFrame() override {}
    void SetFreezeCount(int) override {}
    bool IsFrozen() override { return false; }
    void RaiseAttackResult(int) override {}
    int GetAttackResult() override { return 0; }
    int GetCategory() override { return 0; }
    bool IsStealthAction() override { return false; }
    void SetIgnoreWeakPause(bool) override {}
    bool IsIgnoringWeakPause() override { return false; }
    bool ExistsNamedObject(const std::string&) override { return false; }
    bool IsTransitionChanged() override { return false; }
    void SwapSide() override {}
    int GetSide() override { return 0; }
    int GetLastAppliedEvent() override { return 0; }
    int GetPreviousAppliedEvent() override { return 0; }
    bool WasTransitionChanged() override { return false; }
    void SetSoundSwitch(const std::string&, const std::string&) override {}
    void PostSound(const std::string&) override {}
    void PostEventToParent(int) override {}
    halde::HdVector3 GetWorldPosition() override { return m_Position; }
    bool IsWorldFlipped() override { return m_FlgFlipped; }
    void ResetMoveDelay() override {}
    bool IsComboLimitRateFixAction() override { return false; }
    void SetActionStepRate(float) override {}
    int GetActionTime() override { return 0; }
    void OverrideWithGuardCategory() override {}
    int GetCurrentState() override { return 0; }
    void SetActionStepExpandTime(int) override {}
    int GetCurrentTransition() override { return 0; }

private:
    halde::HdVector3 m_Position;
    bool m_FlgFlipped;
};

// The command tables and the AI scripts, loaded once per process as the
// game does.
AIFactory& PrepareFactory()
{
    static AIFactory* const factory = [] {
        auto lua = LuaState::Create();
        CommandTableFactory& commands = CommandTableFactory::GetInstance();
        commands.Prepare(lua, Renderer::GetInstance());
        commands.Install(ReadDataFile("fighter/command_table.lua"));
        AIFactory& ai = AIFactory::GetInstance();
        ai.RegisterAiEnv(lua);
        ai.RunScripts(ReadDataFile("fighter/ai_config.lua"), ReadDataFile("script/ai.lua"));
        return &ai;
    }();
    return *factory;
}

void BM_AIFrameOfTwoComputerPlayers(benchmark::State& state)
{
    AIFactory& factory = PrepareFactory();

    PlayerPort& port = PlayerPort::GetInstance();
    // 100 units apart both attack (command table words); 600 apart both
    // walk in.
    const float distance = static_cast<float>(state.range(0));
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? -distance / 2 : distance / 2;
        port.SetBodyDelegate(side, halde::MakeRefCounted<StandingBody>(x, side == 1));
        port.GetPlayer(side).m_PositionOnNewFrame = {x, 0.0f, 0.0f};
        port.GetPlayer(side).SetAvatar(side, -1, false);
        port.GetPlayer(side).SetScriptAI(factory.MakeScriptAI(side));
    }
    std::uint32_t taken = 0;
    for (auto _ : state) {
        factory.Update(Renderer::kHookEndOfFrame);
        for (int side = 0; side < 2; ++side) {
            AI& ai = *port.GetPlayer(side).GetScriptAI();
            ai.PopInput();
            taken |= ai.GetInput();
        }
    }
    benchmark::DoNotOptimize(taken);
    for (int side = 0; side < 2; ++side) port.GetPlayer(side).SetScriptAI(nullptr);
    port.Reset();
}
BENCHMARK(BM_AIFrameOfTwoComputerPlayers)->Arg(100)->Arg(600);

} // namespace
} // namespace application

BENCHMARK_MAIN();
