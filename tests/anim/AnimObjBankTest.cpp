/*
 * Checks how a bank of animation objects is fetched, loaded and used. A bank takes a script and a
 * sprite container, which I/O threads read from a fake opener, and it finishes loading in the
 * renderer's after-draw hook once the collision table is there too. The tests therefore add the
 * files first, call Get, and then run that hook until the bank is loaded or failed. The opener,
 * the job queue, the registry and the collision engine are reached through process-wide instances,
 * so the fixture drains and resets what it can after each test.
 */
#include "app/anim/AnimObjBank.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "tarn_test/CapturingLog.h"

namespace anim_test {
namespace {

using application::CollisionEngine;
using application::FileContentsRegistry;
using application::IOJobQueue;
using application::Renderer;

constexpr const char* kScript = "actions = { { {2} } }\nobjects = { o = { states = { {} } } }\n";

// Builds a container with a single default image, enough for a bank to load.
std::vector<std::uint8_t> SpriteBytes()
{
    application::PCSContainerWriter writer;
    writer.AddImage({});
    return writer.Build();
}

class AnimObjBankTest : public AnimFixture {
protected:
    void SetUp() override
    {
        AnimFixture::SetUp();
        m_Opener = halde::MakeRefCounted<io_test::FakeOpener>();
        // The opener has to be in place before the threads start, so that no job can run without
        // it.
        FileContentsRegistry::GetInstance().SetFileOpener(m_Opener);
        m_Threads = std::make_unique<io_test::IOThreadSet>(IOJobQueue::GetInstance(), 2);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. Jobs still outstanding need both the threads and the opener, so
        // the queue is drained first, then the threads end, and only then is the opener taken
        // away.
        EXPECT_TRUE(io_test::WaitUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
        m_Threads.reset();
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        AnimFixture::TearDown();
    }

    void AddBankFiles(const std::string& name, const std::string& script = kScript)
    {
        // A bank name stands for two files, so fixture/a needs fixture/a.lua and fixture/a.pcs.
        m_Opener->AddFile(name + ".lua", ToBytes(script));
        m_Opener->AddFile(name + ".pcs", SpriteBytes());
    }

    // The collision table that banks wait for; "fixture/a" is its bank 1.
    static void LoadCollisionTable()
    {
        auto host = application::GameScripter::Create(Renderer::GetInstance(),
                                                      application::GetSystemScripterEnvironment());
        CollisionEngine& engine = CollisionEngine::GetInstance();
        engine.LoadGameParams(Renderer::GetInstance());
        application::FileData table(ToBytes("judge_table = {}\nrect_param = { common = {}, ['fixture/a'] = {} }\n"));
        engine.LoadTable(table);
    }

    // Frames after drawing until the bank has left its loading state.
    static bool PumpUntilSettled(AnimObjBank& bank)
    {
        return io_test::WaitUntil([&] {
            Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
            return bank.GetLoadState() != application::kPollStateQueued;
        });
    }

    // Both files of the bank have arrived in the registry.
    static bool WaitForFiles(const std::string& name)
    {
        FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
        application::FileContentsRef script = registry.Load<application::FileData>(name + ".lua");
        application::FileContentsRef sprites =
            registry.Request(name + ".pcs", std::make_unique<application::PCSFileData::DeferredTextureLoader>());
        return io_test::WaitUntil([&] {
            return script.GetState() == application::kPollStateLoaded &&
                   sprites.GetState() == application::kPollStateLoaded;
        });
    }

    Ptr<io_test::FakeOpener> m_Opener;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
};

TEST_F(AnimObjBankTest, TwoGetsOfOneNameShareTheBankAndOnePairOfLoads)
{
    LoadCollisionTable();
    AddBankFiles("fixture/a");
    auto first = AnimObjBank::Get("fixture/a", true);
    // Asked for while the first request is still queued, so the two share a load in progress and
    // not a finished bank.
    auto second = AnimObjBank::Get("fixture/a", true);
    EXPECT_EQ(first, second);
    ASSERT_TRUE(PumpUntilSettled(*first));
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_EQ(m_Opener->GetOpenCount("fixture/a.lua"), 1);
    EXPECT_EQ(m_Opener->GetOpenCount("fixture/a.pcs"), 1);
    EXPECT_EQ(first->GetCollisionBank().m_BankID, 1u);
}

TEST_F(AnimObjBankTest, GetAfterTheBankDiedMakesANewBankAndLoad)
{
    LoadCollisionTable();
    AddBankFiles("fixture/a");
    auto first = AnimObjBank::Get("fixture/a", false);
    ASSERT_TRUE(PumpUntilSettled(*first));
    const AnimObjBank* dead = first.Get();
    first.Reset();
    // The I/O jobs of the first load have let go of it once none is
    // outstanding; until then a request still shares it.
    ASSERT_TRUE(io_test::WaitUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
    auto again = AnimObjBank::Get("fixture/a", false);
    // The state tells the new bank from the old one. An address could not, since the allocator may
    // give out the same memory again.
    EXPECT_EQ(again->GetLoadState(), application::kPollStateQueued);
    ASSERT_TRUE(PumpUntilSettled(*again));
    EXPECT_TRUE(again->IsLoaded());
    EXPECT_EQ(m_Opener->GetOpenCount("fixture/a.lua"), 2);
    (void)dead;
}

TEST_F(AnimObjBankTest, ObjectsAreMadeOnlyOnceTheBankHasLoaded)
{
    LoadCollisionTable();
    AddBankFiles("fixture/a");
    auto bank = AnimObjBank::Get("fixture/a", true);
    Ptr<AnimObjList> list;
    // The list is null going in. Even a bank that is still loading creates and returns one, so the
    // caller has a valid but empty list, and the later call adds its object to that same list.
    EXPECT_EQ(bank->CreateObject(list, m_Hook, "o", false), list);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->IsEmpty());
    ASSERT_TRUE(PumpUntilSettled(*bank));
    bank->CreateObject(list, m_Hook, "o", false);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetFirst()->m_ObjName, "o");
    EXPECT_TRUE(bank->HasObject("o"));
    EXPECT_FALSE(bank->HasObject("p"));
}

TEST_F(AnimObjBankTest, AMissingContainerFailsTheBankForGood)
{
    LoadCollisionTable();
    // Only the script is added, so the sprite load fails, and with it the bank and the state
    // reference handed out before.
    m_Opener->AddFile("fixture/a.lua", ToBytes(kScript));
    auto bank = AnimObjBank::Get("fixture/a", true);
    application::FileContentsRef state = bank->MakeLoadStateRef();
    ASSERT_TRUE(PumpUntilSettled(*bank));
    EXPECT_EQ(bank->GetLoadState(), application::kPollStateFailed);
    EXPECT_EQ(state.GetState(), application::kPollStateFailed);
    Ptr<AnimObjList> list;
    bank->CreateObject(list, m_Hook, "o", false);
    EXPECT_TRUE(list->IsEmpty());
    EXPECT_EQ(AnimObjBank::Get("fixture/a", true), bank) << "the same failed bank while it lives";
}

TEST_F(AnimObjBankTest, BanksWaitForTheCollisionTable)
{
    // The table stays loaded for the rest of the process.
    if (CollisionEngine::GetInstance().IsLoaded()) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    // The table is held back while both files arrive. That way the three frames below can only
    // leave the bank queued because of the table, and a single frame is enough once it is loaded.
    AddBankFiles("fixture/a");
    auto bank = AnimObjBank::Get("fixture/a", true);
    ASSERT_TRUE(WaitForFiles("fixture/a"));
    for (int frame = 0; frame < 3; ++frame) Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
    EXPECT_EQ(bank->GetLoadState(), application::kPollStateQueued);
    LoadCollisionTable();
    Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
    EXPECT_TRUE(bank->IsLoaded());
}

TEST_F(AnimObjBankTest, ABankDyingWhileLoadingReleasesItsWaiters)
{
    AddBankFiles("fixture/a");
    auto bank = AnimObjBank::Get("fixture/a", true);
    application::FileContentsRef state = bank->MakeLoadStateRef();
    bank.Reset();
    // The waiter sees loaded, not failed, although the load never finished: it is released and not
    // left queued for good.
    EXPECT_EQ(state.GetState(), application::kPollStateLoaded);
    // Runs the hook once more after the bank is gone, which would reach a callback the bank had
    // left registered.
    Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
}

TEST_F(AnimObjBankTest, AScriptErrorIsLoggedAndTheBankStillLoads)
{
    tarn_test::CapturingLog log;
    // Lua runs the chunk statement by statement, so early is set before the error and stays, while
    // late is never reached and reads as nil. The log is created first in order to catch the
    // message.
    auto bank = MakeLoadedBank("early = 1\nerror('broken bank')\nlate = 2\n");
    EXPECT_TRUE(bank->IsLoaded());
    EXPECT_TRUE(log.Contains("broken bank"));
    lua_State* L = bank->GetLuaState().GetState();
    lua_getglobal(L, "early");
    lua_getglobal(L, "late");
    EXPECT_EQ(lua_tonumber(L, -2), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    // Without objects, objects are made without a description.
    EXPECT_EQ(Make(*bank, "o").m_ObjName, "");
}

// An action is green when its name is a string with the character 緑 anywhere in it and its number
// is between 1 and 511. So 2 and 511 pass, while 512 and 600 fail despite their names. Action 3
// has a number as its name, action 4 is not a table, and 0 and -1 do not exist; these must give
// false and no Lua error. The same script under another bank name has no green actions.
TEST_F(AnimObjBankTest, GreenActionsOfTheCommonEffectBank)
{
    const char* script = R"(
actions = {}
for i = 1, 600 do actions[i] = { {1}, name = "plain" } end
actions[2].name = "緑炎A"
actions[3].name = 3
actions[4] = 5
actions[511].name = "x緑"
actions[512].name = "緑"
actions[600].name = "緑"
)";
    auto common = MakeLoadedBank(script, AnimObjBank::kCommonEffectBankName);
    const std::pair<int, bool> cases[] = {{2, true}, {511, true}, {1, false}, {3, false}, {4, false},
                                          {512, false}, {600, false}, {0, false}, {-1, false}};
    for (const auto& [action, green] : cases) EXPECT_EQ(common->IsGreenAction(action), green) << action;
    auto other = MakeLoadedBank(script, "fighter/other_fx");
    EXPECT_FALSE(other->IsGreenAction(2));
}

TEST_F(AnimObjBankTest, TheCollectorRunsOnlyInTheStepAfterDrawing)
{
    auto bank = MakeLoadedBank(kScript);
    lua_State* L = bank->GetLuaState().GetState();
    Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
    // Measured right after the step, so garbage from loading is less likely to blur the
    // comparison. The count is in kilobytes.
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    // Garbage made during the frame stays until the next step.
    ASSERT_EQ(luaL_dostring(L, "for i = 1, 20000 do local t = { i } end"), 0);
    // Each table is unreachable as soon as its loop pass ends, so a collector running by itself
    // could free them along the way. Growth of more than 100 kilobytes shows that they are still
    // there.
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0), before + 100);
}

} // namespace
} // namespace anim_test
