// One AI frame of a two-computer battle: AIFactory::Update with two AIs
// running the bundled ai.lua against two standing fighters, plus each
// fighter taking its word. Compare the time per iteration with the 16.67 ms
// of a frame at 60 per second.

#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/ai/AIFactory.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/command/CommandTableFactory.h"
#include "app/core/Renderer.h"
#include "app/script/LuaState.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FighterBodies.h"

namespace application {
namespace {

std::string ReadDataFile(const std::string& path)
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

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
    tarn_test::FighterBodies bodies;
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? -distance / 2 : distance / 2;
        bodies.Place(side, x, side == 1);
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
