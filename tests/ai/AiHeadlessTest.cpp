// The bundled AI scripts on the headless frame loop: the game script
// prepares the resources, which loads them; two computer players then play
// against two standing bodies.

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AiTestSupport.h"
#include "app/ai/AIFactory.h"
#include "app/battle/fighter/AiShared.h"
#include "app/script/GameScripter.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FighterBodies.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

class AiHeadlessTest : public ::testing::Test {
protected:
    static bool HasWord(const std::vector<std::uint32_t>& words, std::uint32_t mask, std::uint32_t value)
    {
        return std::any_of(words.begin(), words.end(), [&](std::uint32_t w) { return (w & mask) == value; });
    }
};

TEST_F(AiHeadlessTest, TheBundledScriptsWalkInAndAttackForBothSides)
{
    tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    AIFactory& factory = AIFactory::GetInstance();
    for (int i = 0; i < 120 && !factory.IsLoaded(); ++i) harness.StepFrame();
    ASSERT_TRUE(factory.IsLoaded());

    PlayerPort& port = PlayerPort::GetInstance();
    // The fighters' bodies are objects that nothing steps: the test takes
    // the words itself instead of the port's fighter step.
    tarn_test::FakeBattleEnvironment battle;
    port.SetEnvironment(battle);
    tarn_test::FighterBodies bodies;
    for (int side = 0; side < 2; ++side) {
        port.GetPlayer(side).SetAvatar(side, -1, false);
        port.GetPlayer(side).m_FlgAI = true;
        port.GetPlayer(side).SetScriptAI(factory.MakeScriptAI(side));
        ASSERT_NE(port.GetPlayer(side).GetScriptAI(), nullptr);
    }
    auto place = [&](float distance) {
        for (int side = 0; side < 2; ++side) {
            const float x = side == 0 ? -distance / 2 : distance / 2;
            bodies.Place(side, x, side == 1);
            port.GetPlayer(side).m_PositionOnNewFrame = {x, 0.0f, 0.0f};
        }
    };
    // One frame: the fighters take their words at frame start, the AI
    // decides at its end.
    std::vector<std::uint32_t> words[2];
    auto play = [&](float distance, int frames) {
        for (int i = 0; i < frames; ++i) {
            place(distance);
            for (int side = 0; side < 2; ++side) {
                AI& ai = *port.GetPlayer(side).GetScriptAI();
                ai.PopInput();
                words[side].push_back(ai.GetInput());
            }
            harness.StepFrame();
        }
    };

    play(600.0f, 30);
    // Far apart both walk in: side 0 to the right, side 1 (facing left)
    // to the left, the direction byte copied as for a pad.
    EXPECT_TRUE(HasWord(words[0], 0xFFFF, 0x01));
    EXPECT_TRUE(HasWord(words[1], 0xFFFF, 0x1010));

    words[0].clear();
    words[1].clear();
    play(100.0f, 120);
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(std::any_of(words[side].begin(), words[side].end(), [](std::uint32_t w) { return w & 0x1F0000; }))
            << "side " << side << " attacks when close";
    }

    for (int side = 0; side < 2; ++side) port.GetPlayer(side).SetScriptAI(nullptr);
    port.Reset();
    port.SetEnvironment(BattleEnvironment::GetSystem());
}

// An AI script that starts a new stage while it runs: the battle's own
// InitializeStage releases both fighters' AIs (and makes them new ones)
// while the releasing AI's coroutine is still running and the factory's
// walk still holds the other one as its next link.
TEST_F(AiHeadlessTest, AnAiReleasedWhileItRunsLivesUntilItsResumeReturnsAndIsNotResumedAgain)
{
    tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    AIFactory& factory = AIFactory::GetInstance();
    for (int i = 0; i < 120 && !factory.IsLoaded(); ++i) harness.StepFrame();
    ASSERT_TRUE(factory.IsLoaded());

    lua_State* L = GameScripter::GetMainLuaState()->GetState();
    constexpr const char* kRestartingThread = R"(
        resumed = 0
        restarted = false
        function AIThread()
          while true do
            coroutine.yield()
            resumed = resumed + 1
            if not restarted then
              restarted = true
              Battle.InitializeStage(2)
              resumed = resumed + 100
            end
          end
        end
        function SetAvatar() end
    )";
    ASSERT_EQ(luaL_loadstring(L, kRestartingThread), 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, factory.GetEnvironmentRef());
    lua_setfenv(L, -2);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);

    PlayerPort& port = PlayerPort::GetInstance();
    tarn_test::FighterBodies bodies;
    for (int side = 0; side < 2; ++side) {
        bodies.Place(side, side == 0 ? -100.0f : 100.0f, side == 1);
        port.GetPlayer(side).SetAvatar(side, -1, false);
        port.GetPlayer(side).m_FlgAI = true;
        port.GetPlayer(side).SetScriptAI(factory.MakeScriptAI(side));
        ASSERT_NE(port.GetPlayer(side).GetScriptAI(), nullptr);
    }
    harness.StepFrame();

    // One AI ran and finished its step after both were released; the other
    // was not resumed; both are gone after the walk (the fighters get new
    // ones with their next round).
    lua_rawgeti(L, LUA_REGISTRYINDEX, factory.GetEnvironmentRef());
    lua_getfield(L, -1, "resumed");
    EXPECT_EQ(lua_tointeger(L, -1), 101);
    lua_pop(L, 2);
    EXPECT_TRUE(ai_detail::ScriptAI::GetAll().IsEmpty());
    for (int side = 0; side < 2; ++side) EXPECT_EQ(port.GetPlayer(side).GetScriptAI(), nullptr);

    for (int side = 0; side < 2; ++side) port.GetPlayer(side).SetScriptAI(nullptr);
    port.Reset();
}

// Without either AI script the boot names both, each once, not only the
// first that failed.
TEST_F(AiHeadlessTest, EveryMissingAiScriptIsNamedOnce)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn_ai_data_XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    const std::filesystem::path data = root / "data";
    std::filesystem::copy(TARN_DATA_DIR, data, std::filesystem::copy_options::recursive);
    std::filesystem::remove(data / AIFactory::kConfigPath);
    std::filesystem::remove(data / AIFactory::kScriptPath);
    {
        tarn_test::CapturingLog log;
        tarn_test::HeadlessHarness harness(data.string());
        ASSERT_TRUE(harness.BootScriptHostWithin(60));
        for (int i = 0; i < 60; ++i) harness.StepFrame();
        for (const char* path : {AIFactory::kConfigPath, AIFactory::kScriptPath}) {
            const std::string line = std::string("> AIFactory: cannot load ") + path + "\n";
            EXPECT_EQ(std::count(log.m_Lines.begin(), log.m_Lines.end(), line), 1) << path;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace
} // namespace application
