/*
 * Follows a stage root through its life: checking the stage id, loading the stage's files, running
 * the configuration that builds the node tree, and reacting to battle events. Fixture files are
 * served by a fake opener to real I/O threads, while the test thread calls the after-draw hooks
 * that let finished loads take effect. A reference from MakeStageBuiltRef tells when building has
 * ended, and it must be taken before pumping because the root drops its resource container once
 * the stage is built. Settings, random generators and stage counters are process-wide, so tests
 * restore them or compare with values read beforehand.
 */
#include "app/stage/BgRootNode.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "StageTestSupport.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FilePollableSet.h"
#include "app/io/IOJobQueue.h"
#include "app/save/OwnerSetting.h"
#include "app/script/GameRandom.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "app/stage/BgRootNodeResourceContainer.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using anim_test::ToBytes;

// Only the nodes inside BattleField end up in the tree: the bare Panel{} on the first line adds
// none, so the built stage has one group, one scroll node and one panel.
constexpr const char* kConfig = R"(
    Panel{}
    BattleField{ BG = Scrolls{ Scroll{ Panel{ Image{ Index = 0 } } } } })";
constexpr const char* kBankScript = "actions = { { {2} } }\nobjects = { o = { states = { {} } } }\n";

std::vector<std::uint8_t> SpriteBytes()
{
    // One empty image is enough, since kConfig refers to Index = 0 and nothing here is drawn.
    PCSContainerWriter writer;
    writer.AddImage({});
    return writer.Build();
}

// The program's I/O threads over a table of fixture files, and the collision
// table that banks wait for.
class BgRootNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        anim_test::ResetBattleState();
        OwnerSetting::GetInstance().SetBGRenderMethod(1);
        m_Opener = halde::MakeRefCounted<io_test::FakeOpener>();
        // The opener has to be in place before the threads below start to take jobs that open
        // files.
        FileContentsRegistry::GetInstance().SetFileOpener(m_Opener);
        m_Threads = std::make_unique<io_test::IOThreadSet>(IOJobQueue::GetInstance(), 2);
        LoadCollisionTable();
    }
    void TearDown() override
    {
        // Bank load checkers of dead banks leave at the next frame.
        for (int i = 0; i < 3; ++i) Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
        // A root may be destroyed while its files are still being read, so the queue has to run
        // dry before the threads are taken away.
        EXPECT_TRUE(io_test::WaitUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
        m_Threads.reset();
        // Cleared only after the threads are gone, because their jobs read through the opener.
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        OwnerSetting::GetInstance().SetBGRenderMethod(OwnerSetting::kDefaultBGRenderMethod);
        anim_test::ResetBattleState();
    }

    static void LoadCollisionTable()
    {
        CollisionEngine& engine = CollisionEngine::GetInstance();
        // The engine is a singleton and keeps its table, so only the first test of a process loads
        // it.
        if (engine.IsLoaded()) return;
        // Held in a local so that the scripter lives until the function returns, across both load
        // steps.
        auto host = GameScripter::Create(Renderer::GetInstance(), GetSystemScripterEnvironment());
        engine.LoadGameParams(Renderer::GetInstance());
        FileData table(ToBytes("judge_table = {}\nrect_param = { common = {} }\n"));
        engine.LoadTable(table);
    }

    void AddStageFiles(const std::string& id)
    {
        // The conf, panel and object files carry the stage id in their names; the common_fx pair
        // is the same for all stages. Tests that need a broken or special stage call this first
        // and then replace or remove a single file.
        m_Opener->AddFile("bg/" + id + "_conf.lua", ToBytes(kConfig));
        m_Opener->AddFile("bg/" + id + "_panel.pcs", SpriteBytes());
        m_Opener->AddFile("bg/" + id + "_object.lua", ToBytes(kBankScript));
        m_Opener->AddFile("bg/" + id + "_object.pcs", SpriteBytes());
        m_Opener->AddFile("fighter/common_fx.lua", ToBytes(kBankScript));
        m_Opener->AddFile("fighter/common_fx.pcs", SpriteBytes());
    }

    // Frames after drawing until the stage-built state has settled.
    static bool PumpUntilBuilt(const FileContentsRef& built)
    {
        // The hooks run on the test thread in each pass, as a frame would run them. Failure ends
        // the wait as well as success, so true means only that the state has settled, and a test
        // that cares has to check which state it is. False means the wait ran out.
        return io_test::WaitUntil([&] {
            Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
            return built.GetState() == kPollStateLoaded || built.GetState() == kPollStateFailed;
        });
    }

    // Declared first, so it is created before the other members and destroyed after them.
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<io_test::FakeOpener> m_Opener;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
};

TEST_F(BgRootNodeTest, StageIdsAreTwoHexDigitsAndOnlyFourOfThemAreBossStages)
{
    struct Case {
        const char* id;
        bool valid;
        bool boss;
    };
    // A valid id is a lower-case "bg" followed by exactly two hex digits of either case. Stages 0d
    // and 0e are the boss stages, which makes four spellings. "bg/." has the right length but no
    // digits, and "bg0E0" has one character too many.
    const Case cases[] = {
        {"bg00", true, false}, {"bg0E", true, true},   {"bg0e", true, true},   {"bg0d", true, true},
        {"bg0D", true, true},  {"bg0f", true, false},  {"bgFF", true, false},  {"BG0E", false, false},
        {"bg0", false, false}, {"bg0g", false, false}, {"bg0E0", false, false}, {"bg/.", false, false},
    };
    // The counter is static, so the checks below compare with its value on entry instead of
    // assuming zero.
    const int bossBefore = BgRootNode::GetBossStageCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(BgRootNode::IsValidStageId(c.id), c.valid);
        EXPECT_EQ(BgRootNode::IsBossStageId(c.id), c.boss);
        auto root = std::make_unique<BgRootNode>(c.id);
        EXPECT_EQ(root->IsBossStage(), c.boss);
        // The constructor counts a boss stage at once, before anything has loaded, and the
        // destructor takes it back.
        EXPECT_EQ(BgRootNode::GetBossStageCount(), bossBefore + (c.boss ? 1 : 0));
        // A refused id gets no container, so callers have to test the pointer before asking for a
        // stage-built reference.
        EXPECT_EQ(root->GetResourceContainer() != nullptr, c.valid);
        root.reset();
        EXPECT_EQ(BgRootNode::GetBossStageCount(), bossBefore);
    }
}

TEST_F(BgRootNodeTest, TheFactoryTakesTheStageIdFromSceneConfigBattleBG)
{
    struct Case {
        const char* setup;
        const char* id;
        bool logged;
    };
    // A number is accepted and turned into the text "14", with no message, even though that is no
    // valid stage id: the factory passes the id on and leaves judging it to the node. A table
    // result, a BattleBG that is not a function and a missing SceneConfig fall back to "bg00" and
    // log it.
    const Case cases[] = {
        {"SceneConfig = { BattleBG = function() return 'bg0E' end }", "bg0E", false},
        {"SceneConfig = { BattleBG = function() return 14 end }", "14", false},
        {"SceneConfig = { BattleBG = function() return {} end }", "bg00", true},
        {"SceneConfig = { BattleBG = 'bg03' }", "bg00", true},
        {"SceneConfig = {}", "bg00", true},
        {"SceneConfig = nil", "bg00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        halde::HdRefCountablePtr<LuaState> state = LuaState::Create();
        ASSERT_EQ(luaL_dostring(state->GetState(), c.setup), 0);
        // The log keeps growing over the cases, so each one searches only the lines added after
        // this point.
        const std::size_t linesBefore = m_Log.GetLines().size();
        std::unique_ptr<SceneNode> node = BgRootNode::CreateFromLua(*state);
        auto* root = dynamic_cast<BgRootNode*>(node.get());
        ASSERT_TRUE(root);
        EXPECT_EQ(root->GetStageId(), c.id);
        // The factory has to leave the Lua stack as it found it, on the fallback paths too.
        EXPECT_EQ(lua_gettop(state->GetState()), 0);
        const std::vector<std::string> lines = m_Log.GetLines();
        bool sawDefault = false;
        for (std::size_t i = linesBefore; i < lines.size(); ++i) {
            sawDefault = sawDefault || lines[i].find("no stage id from SceneConfig.BattleBG") != std::string::npos;
        }
        EXPECT_EQ(sawDefault, c.logged);
    }
}

TEST_F(BgRootNodeTest, ARefusedStageIdMakesAnEmptyStageThatIsReadyAtOnce)
{
    BgRootNode root("../../save");
    FilePollableSet loads;
    // Nothing is added to the set and it isn't marked as failed, so code waiting on it sees
    // loading as finished instead of an error.
    root.Load(loads);
    EXPECT_TRUE(loads.IsEmpty());
    EXPECT_FALSE(loads.IsFailed());
    EXPECT_FALSE(root.GetStageSoundBank());
    EXPECT_FALSE(root.GetCommonSoundBank());
    // An empty stage can be set up without a device.
    root.Setup(nullptr);
    EXPECT_FALSE(root.IsLoading());
    EXPECT_EQ(stage_test::DescribeTree(root), "");
    EXPECT_NE(m_Log.GetText().find("> BgRootNode: refused stage id \"../../save\""), std::string::npos);
}

TEST_F(BgRootNodeTest, TheConfigurationRunsOnceEveryLoadIsIn)
{
    AddStageFiles("bg01");
    BgRootNode root("bg01");
    FilePollableSet loads;
    // Adds the root's pending loads to the caller's set, so that the caller can wait for them.
    root.Load(loads);
    EXPECT_FALSE(loads.IsEmpty());
    ASSERT_TRUE(root.GetResourceContainer());
    const FileContentsRef built = root.GetResourceContainer()->MakeStageBuiltRef();
    ASSERT_TRUE(PumpUntilBuilt(built));
    EXPECT_EQ(built.GetState(), kPollStateLoaded);
    // The root lets go of its container after building, which is why the built reference was made
    // before pumping.
    EXPECT_FALSE(root.GetResourceContainer());
    EXPECT_EQ(stage_test::DescribeTree(root), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
    ASSERT_TRUE(root.GetStageSprites());
    ASSERT_TRUE(root.GetStageObjectBank());
    EXPECT_EQ(root.GetStageObjectBank()->GetName(), "bg/bg01_object");
    ASSERT_TRUE(root.GetCommonEffectBank());
    EXPECT_EQ(root.GetCommonEffectBank()->GetName(), AnimObjBank::kCommonEffectBankName);
}

TEST_F(BgRootNodeTest, StageObjectScriptsDrawFromTheStageGeneratorOnly)
{
    AddStageFiles("bg02");
    BgRootNode root("bg02");
    // Load is not called here: the root's constructor starts the loads, and pumping alone brings
    // them to an end.
    const FileContentsRef built = root.GetResourceContainer()->MakeStageBuiltRef();
    ASSERT_TRUE(PumpUntilBuilt(built));
    ASSERT_TRUE(root.GetStageObjectBank());
    SeedGameRandom(99);
    const GameRandom mainBefore = MainRandom;
    // A copy of the generator, stepped by hand below to work out the state the script should leave
    // behind.
    GameRandom stageTwin = StageRandom;
    lua_State* L = root.GetStageObjectBank()->GetLuaState().GetState();
    // random(3, 3) can return only 3 and the call with three arguments raises an error, yet both
    // take a draw just like random(6). The pcall turns the error into false and a message, so the
    // chunk itself succeeds.
    const char* chunk = "math.randomseed(5)\nlocal a = math.random(3, 3)\nlocal b = math.random(6)\n"
                        "return a, b, pcall(math.random, 1, 2, 3)";
    ASSERT_EQ(luaL_loadstring(L, chunk), 0);
    ASSERT_EQ(lua_pcall(L, 0, 4, 0), 0) << lua_tostring(L, -1);
    // From the bottom up the four results are a at -4, b at -3, the status of pcall at -2 and its
    // message at -1.
    EXPECT_EQ(lua_tonumber(L, -4), 3.0);
    const double b = lua_tonumber(L, -3);
    EXPECT_TRUE(b >= 1.0 && b <= 6.0) << b;
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("wrong number of arguments"), std::string::npos);
    lua_pop(L, 4);
    // Three draws, whatever the arguments; randomseed changed nothing.
    for (int i = 0; i < 3; ++i) stageTwin.Draw();
    EXPECT_EQ(StageRandom, stageTwin);
    EXPECT_EQ(MainRandom, mainBefore);
}

// The bank's own script runs at load, before the configuration: it already
// finds the stage generator, also in the functions it keeps for later.
TEST_F(BgRootNodeTest, AStageObjectBankScriptNeverReachesTheGameplayGenerator)
{
    AddStageFiles("bg04");
    // Takes the place of the object script just added. It draws once while loading and keeps
    // math.random in a local, so later() would go on calling the wrong generator if the function
    // were swapped only after the script had run.
    m_Opener->AddFile("bg/bg04_object.lua",
                      ToBytes(std::string(kBankScript) + "math.randomseed(7)\nat_load = math.random(1000)\n"
                                                         "local draw = math.random\nfunction later() return draw(6) end\n"));
    // Seeded and copied before the root exists, because the draws of interest happen during the
    // load.
    SeedGameRandom(99);
    const GameRandom mainBefore = MainRandom;
    const GameRandom stageBefore = StageRandom;
    BgRootNode root("bg04");
    const FileContentsRef built = root.GetResourceContainer()->MakeStageBuiltRef();
    ASSERT_TRUE(PumpUntilBuilt(built));
    ASSERT_TRUE(root.GetStageObjectBank());
    EXPECT_EQ(MainRandom, mainBefore);
    EXPECT_NE(StageRandom, stageBefore) << "the load drew from the stage generator";

    GameRandom stageTwin = StageRandom;
    lua_State* L = root.GetStageObjectBank()->GetLuaState().GetState();
    lua_getglobal(L, "later");
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    lua_pop(L, 1);
    // One call of later() is one draw, so the twin needs a single step to match.
    stageTwin.Draw();
    EXPECT_EQ(StageRandom, stageTwin);
    EXPECT_EQ(MainRandom, mainBefore);
}

// Messages of the configuration script name its file.
TEST_F(BgRootNodeTest, ConfigurationErrorsNameTheFile)
{
    AddStageFiles("bg05");
    m_Opener->AddFile("bg/bg05_conf.lua", ToBytes("local missing\nmissing.field = 1\n"));
    BgRootNode root("bg05");
    const FileContentsRef built = root.GetResourceContainer()->MakeStageBuiltRef();
    ASSERT_TRUE(PumpUntilBuilt(built));
    EXPECT_NE(m_Log.GetText().find("bg/bg05_conf.lua:2: attempt to index local 'missing'"), std::string::npos)
        << m_Log.GetText();
}

TEST_F(BgRootNodeTest, AFailedLoadNeverRunsTheConfiguration)
{
    AddStageFiles("bg03");
    // One missing file fails the whole stage. The object bank's own files are present, yet the
    // root doesn't hand out that bank either.
    m_Opener->RemoveFile("bg/bg03_panel.pcs");
    BgRootNode root("bg03");
    const FileContentsRef built = root.GetResourceContainer()->MakeStageBuiltRef();
    ASSERT_TRUE(PumpUntilBuilt(built));
    EXPECT_EQ(built.GetState(), kPollStateFailed);
    EXPECT_EQ(stage_test::DescribeTree(root), "");
    EXPECT_FALSE(root.GetStageObjectBank());
    FilePollableSet loads;
    // Asking after the failure still reports it, so a caller that comes late is not left waiting.
    root.Load(loads);
    EXPECT_TRUE(loads.IsFailed());
}

TEST_F(BgRootNodeTest, DestroyingTheRootBeforeItsLoadsChangesOnlyTheBossCount)
{
    AddStageFiles("bg0E");
    // All three counters are read before the root exists. Building the root changes only the boss
    // count, since the configuration never gets to run.
    const int fg = BgRootNode::GetNeedBattleFgStageCount();
    const int capture = BgRootNode::GetNeedBattleCaptureStageCount();
    const int boss = BgRootNode::GetBossStageCount();
    auto root = std::make_unique<BgRootNode>("bg0E");
    // Outlives the root, so the state can still be read after the reset below.
    const FileContentsRef built = root->GetResourceContainer()->MakeStageBuiltRef();
    EXPECT_EQ(BgRootNode::GetBossStageCount(), boss + 1);
    root.reset();
    // The container's going finishes the stage-built state for its waiters.
    EXPECT_EQ(built.GetState(), kPollStateLoaded);
    EXPECT_EQ(BgRootNode::GetBossStageCount(), boss);
    EXPECT_EQ(BgRootNode::GetNeedBattleFgStageCount(), fg);
    EXPECT_EQ(BgRootNode::GetNeedBattleCaptureStageCount(), capture);
}

TEST_F(BgRootNodeTest, HoldEventsTakeTheBankOfTheSidesFighterByHexDigits)
{
    BgRootNode root("bg04");
    root.Setup(nullptr);
    PlayerPort& port = PlayerPort::GetInstance();
    // The fighter's number becomes two lower-case hex digits in the bank name: 12 gives "0c", 3
    // gives "03".
    port.GetPlayer(0).SetAvatar(12, -1, false);
    port.GetPlayer(1).SetAvatar(1, -1, false);
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kHoldPlayer1);
    ASSERT_TRUE(root.GetCachedFighterBank());
    EXPECT_EQ(root.GetCachedFighterBank()->GetName(), "fighter/0c");
    port.GetPlayer(0).SetAvatar(3, -1, false);
    // The root looks the fighter up when the event arrives, so the new avatar counts from this
    // notification on.
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kHoldPlayer1);
    EXPECT_EQ(root.GetCachedFighterBank()->GetName(), "fighter/03");
    // There is one cached bank for both sides, so the second player's hold event replaces the
    // first player's bank.
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kHoldPlayer2);
    EXPECT_EQ(root.GetCachedFighterBank()->GetName(), "fighter/01");
    // None of these kinds may touch the cached bank, which stays that of player 2.
    for (std::int32_t kind : {0, 1, 2, 3, 4, 5, 8}) BattleAudienceDispatcher::Notify(kind);
    EXPECT_EQ(root.GetCachedFighterBank()->GetName(), "fighter/01");
}

} // namespace
} // namespace application
