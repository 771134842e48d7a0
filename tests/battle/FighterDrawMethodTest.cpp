// The fighters' draw methods on a recording fake device: which methods and
// how many passes an image gets, and what the main pass and the smoke pass
// bind. Every draw method is declared with the same stand-in shaders; the
// methods are told apart by name.
#include "app/battle/fighter/FighterDrawMethodSet.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/io/IOJobQueue.h"
#include "app/scene/DrawMethodFactory.h"
#include "halde/HdDevice.h"
#include "halde/HdThread.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using Hook = PlayerController::AvatarHook;
using Vec4 = std::array<float, 4>;

// Each name a test below expects has to be in this list. The set looks its methods up by name, and
// a name without a declaration gives an empty pointer, which the tests would read as no drawer at
// all.
const char* const kMethodNames[] = {
    "fighter_in_battle",      "fighter_full_color",      "fx_light0_na",           "fx_solid0_na",
    "fx_light0_na_modify_hsv", "fx_solid0_na_modify_hsv", "fighter_ccmode_base",    "fighter_ccmode_alter",
    "fighter_fire_damage",    "fighter_redskin",         "fighter_morvane_cover",  "fighter_darksmoke_clut",
    "fighter_darksmoke_morvane", "fx_light0_dark",       "fx_solid0_dark"};

// The fixture works on process-wide objects: the renderer, the method factory, the job queue, the
// pattern store, the file opener and the working directory. The constructor sets them up before
// each test and the destructor releases or restores what would dangle, so tests using it cannot
// run at the same time in one process.
class FighterDrawMethodTest : public ::testing::Test {
protected:
    // The order matters. The shader files and the working directory come first, because the
    // declarations name relative paths. Then follow the opener, the device, the pattern textures
    // and the declarations, and last the queued jobs are run to their end.
    FighterDrawMethodTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-fdraw-XXXXXX").string();
        // mkdtemp writes the unique suffix into the string itself, so the pattern must be a
        // mutable buffer. A constructor cannot use the ASSERT macros, so a failure here ends the
        // process.
        if (!mkdtemp(pattern.data())) std::abort();
        m_Folder = pattern;
        std::filesystem::create_directories(m_Folder / "shader");
        // Each temporary stream closes at the end of its statement, so both files are complete on
        // disk before the factory can ask for them.
        std::ofstream(m_Folder / "shader/fighter.vso") << "vs";
        std::ofstream(m_Folder / "shader/fighter.pso") << "ps";
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));

        // The program's Renderer with a fake device makes the store's
        // pattern textures, which the hooks take when they are built.
        auto device = std::make_unique<tarn_test::FakeDevice>();
        // The plain pointer is taken before the move, as the renderer's device owns the fake from
        // the next line on. It lets the tests read registers and bound textures until the
        // destructor shuts the renderer down.
        m_Device = device.get();
        Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        PlayerClut::GetInstance().OnRendererEvent(Renderer::kHookGameThreadStart);

        DrawMethodFactory& factory = DrawMethodFactory::GetInstance();
        factory.SetDevice(Renderer::GetInstance().GetDevice());
        // The factory lives for the process: the first test declares.
        for (const char* name : kMethodNames) {
            // Only the first test in the process gets past this check for a name; later tests find
            // the declaration and keep it, although each of them brings a new device.
            if (factory.FindDeclaration(name)) continue;
            std::string error;
            factory.Declare(error, name, 0, "shader/fighter.vso", "p2u4u4", "shader/fighter.pso", {});
            EXPECT_EQ(error, "") << name;
        }
        // Runs the queued jobs on the test's own thread, so no worker thread is needed. The count
        // is read again on each turn, so a job that queues another one is followed to the end.
        halde::HdThread caller;
        while (IOJobQueue::GetInstance().GetQueuedCount() > 0) IOJobQueue::GetInstance().RunOne(caller);
        // Called only once the queue is empty, so that after-draw work depending on the finished
        // jobs is done before a test body starts.
        Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
        // The flag is static and outlives a test. Without this reset, a test that drew the boss
        // would change the light registers of the next one.
        FighterDrawMethodSet::SetBossDrawn(false);
    }
    ~FighterDrawMethodTest() override
    {
        // A test's PlayerController is a local that is already destroyed when this destructor
        // runs. The proxies' pointers are cleared first, so that releasing the hooks cannot reach
        // a dead controller.
        for (auto& hook : m_Hooks) hook->GetProxy()->m_Controller = nullptr;
        m_Hooks.clear();
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        // The factory has let go of the device one line earlier, so nothing there still points at
        // it when the renderer gives it up. m_Device is dangling from here on.
        Renderer::GetInstance().Shutdown().reset();
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        // The overloads taking an error code do not throw, which matters in a destructor. The old
        // working directory is restored before the folder is removed, so the process is never left
        // inside a deleted directory.
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }

    // A body hook of a character; with a controller when one is given.
    Hook& MakeHook(int character, PlayerController* controller = nullptr)
    {
        // The vector holds counted pointers, not hooks, so a returned reference stays valid when a
        // later call makes the vector grow. Several tests keep two or three hooks at once.
        m_Hooks.push_back(halde::MakeRefCounted<Hook>());
        Hook& hook = *m_Hooks.back();
        hook.m_AvatarID = character;
        hook.GetProxy()->m_Controller = controller;
        return hook;
    }

    // The draw methods SetImage would make drawers for, in pass order, as
    // "name@pass" (the pass value before the call).
    std::vector<std::string> CollectPasses(Hook& hook, int kind, int type)
    {
        // GetDrawMethod both reads and advances the pass value. The loop feeds it back until a
        // call leaves it unchanged; the limit of eight calls keeps a value that never settles from
        // hanging the test.
        std::vector<std::string> passes;
        int pass = 0;
        for (int calls = 0; calls < 8; ++calls) {
            const int before = pass;
            DrawMethodPtr method;
            hook.GetDrawMethod(method, m_Object, kind, type, 0, pass);
            // The name is recorded before the check for an unchanged pass, so a method given by
            // the last call still counts. A call that only advances the pass adds nothing, and
            // numbers may be skipped: a body with smoke can give @0 and then @2.
            if (method) passes.push_back(method->GetName() + "@" + std::to_string(before));
            if (pass == before) break;
        }
        return passes;
    }
    // The single name a one-pass image gets, "" for none.
    std::string Single(Hook& hook, int kind, int type)
    {
        // More than one pass is reported as a failure but does not stop the test; the first name
        // is returned then. The part from '@' on is cut off, so callers compare bare method names.
        const std::vector<std::string> passes = CollectPasses(hook, kind, type);
        if (passes.empty()) return "";
        EXPECT_EQ(passes.size(), 1u);
        return passes[0].substr(0, passes[0].find('@'));
    }

    halde::HdDevice& Device() const { return *Renderer::GetInstance().GetDevice(); }
    // Returns a copy of the four floats, so a value read before another draw does not change with
    // it.
    Vec4 Register(int index) const { return m_Device->GetPixelConstants()[static_cast<std::size_t>(index)]; }
    // The main pass's drawer with the method its hook chose.
    void DrawMainPass(Hook& hook, const char* method)
    {
        // Looks the method up by name and so bypasses GetDrawMethod: a test can draw with a method
        // the hook's state would not have chosen. A failed ASSERT leaves only this helper; the
        // calling test goes on and reads the registers as they were.
        DrawMethodPtr chosen = FighterDrawMethodSet::FindMethod(method);
        ASSERT_TRUE(chosen) << method;
        hook.OnDraw(m_Object, Device(), chosen, 0);
    }
    const halde::platform::TexturePtr& Pattern(int index) const
    {
        return PlayerClut::GetInstance().GetPatternTexture(index);
    }

    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
    // Not owned; it points into the device held by the renderer.
    tarn_test::FakeDevice* m_Device = nullptr;
    // One object serves all hooks of a test. Tests that set its variables must set them again
    // before relying on another value.
    AnimObj m_Object;
    std::vector<halde::HdRefCountablePtr<Hook>> m_Hooks;
};

struct SelectionCase {
    int m_Kind;
    int m_Type;
    // Written to the object's animation variable 6 before each selection.
    float m_HueVariable;
    const char* m_Method; // "" for none
};

// The rows around the hue limit show that the size of the turn counts, not its sign: 1.0 still
// gives the plain effect method, while -1.5 and 2.0 give the one that modifies the hue. Kind 0
// ignores the turn, as 90 degrees there still gives full colour. Kinds outside 0 to 4 get no
// method.
TEST_F(FighterDrawMethodTest, SetSelectsByImageKindTypeAndHueTurn)
{
    const FighterDrawMethodSet set;
    const SelectionCase cases[] = {
        {0, 1, 0.0f, "fighter_in_battle"},  {0, 3, 0.0f, "fighter_full_color"},
        {0, 2, 90.0f, "fighter_full_color"}, {1, 3, 0.0f, "fx_light0_na"},
        {1, 3, 1.0f, "fx_light0_na"},       {1, 3, -1.5f, "fx_light0_na_modify_hsv"},
        {2, 3, 0.0f, "fx_light0_na"},       {2, 3, 30.0f, "fx_light0_na_modify_hsv"},
        {3, 1, 0.0f, "fx_solid0_na"},       {3, 1, 2.0f, "fx_solid0_na_modify_hsv"},
        {4, 3, 0.0f, "fx_solid0_na"},       {4, 3, 200.0f, "fx_solid0_na_modify_hsv"},
        {5, 1, 0.0f, ""},                   {6, 3, 0.0f, ""},
        {-1, 1, 0.0f, ""}};
    for (const SelectionCase& c : cases) {
        m_Object.m_AnimVariableSet[6].m_Value = c.m_HueVariable;
        const DrawMethodPtr& method = SelectDrawParamByImageKind(set, m_Object, c.m_Kind, c.m_Type);
        EXPECT_EQ(method ? method->GetName() : "", c.m_Method) << c.m_Kind << " " << c.m_Type << " " << c.m_HueVariable;
    }
    // Kinds 2 and 4 draw into the effect targets, which are not declared
    // here: the main target.
    m_Object.m_AnimVariableSet[6].m_Value = 0.0f;
    EXPECT_EQ(SelectDrawParamByImageKind(set, m_Object, 2, 3)->GetRenderTargetIndex(), 0);
    // The common hit effects choose the same way through the battle's
    // environment.
    BattleEnvironment& environment = BattleEnvironment::GetSystem();
    // The whole table is run again, including kind 0 and the empty rows, so a change to one of the
    // two selections alone fails here.
    for (const SelectionCase& c : cases) {
        m_Object.m_AnimVariableSet[6].m_Value = c.m_HueVariable;
        const DrawMethodPtr method = environment.SelectEffectDrawMethod(m_Object, c.m_Kind, c.m_Type, 0);
        EXPECT_EQ(method ? method->GetName() : "", c.m_Method) << c.m_Kind << " " << c.m_Type << " " << c.m_HueVariable;
    }
}

TEST_F(FighterDrawMethodTest, EntryTenIsAlwaysEmptyAndReleaseDropsEveryEntry)
{
    EXPECT_FALSE(FighterDrawMethodSet::FindMethod("fighter_not_declared"));
    EXPECT_FALSE(FighterDrawMethodSet::FindMethodInto("fighter_not_declared", "battle_lfx1"));
    FighterDrawMethodSet set;
    // Shows that the constructor filled the set. Without it, the loop after Release would also
    // pass on a set that had been empty from the start.
    EXPECT_TRUE(set.GetMethod(FighterDrawMethodSet::kInBattle));
    EXPECT_FALSE(set.GetMethod(FighterDrawMethodSet::kNone));
    set.Release();
    for (int entry = 0; entry < FighterDrawMethodSet::kMethodCount; ++entry) EXPECT_FALSE(set.GetMethod(entry)) << entry;
}

// Two independent things add drawers. The consume mode replaces the single main pass by a base and
// alter pair at 0 and 1, and characters 25 and 26 add smoke at pass 2. Smoke keeps the number 2
// even when nothing is drawn at 1.
TEST_F(FighterDrawMethodTest, PalettedBodyImageGetsOneTwoOrThreeDrawers)
{
    PlayerController player(0);
    Hook& plain = MakeHook(4, &player);
    EXPECT_EQ(CollectPasses(plain, 0, 1), (std::vector<std::string>{"fighter_in_battle@0"}));
    player.m_CCPower.m_FlgConsumeMode = true;
    EXPECT_EQ(CollectPasses(plain, 0, 1),
              (std::vector<std::string>{"fighter_ccmode_base@0", "fighter_ccmode_alter@1"}));
    player.m_CCPower.m_FlgConsumeMode = false;
    Hook& boss = MakeHook(26, &player);
    EXPECT_EQ(CollectPasses(boss, 0, 1),
              (std::vector<std::string>{"fighter_in_battle@0", "fighter_darksmoke_clut@2"}));
    player.m_CCPower.m_FlgConsumeMode = true;
    Hook& other = MakeHook(25, &player);
    EXPECT_EQ(CollectPasses(other, 0, 1),
              (std::vector<std::string>{"fighter_ccmode_base@0", "fighter_ccmode_alter@1",
                                        "fighter_darksmoke_morvane@2"}));
    // A body image that is no paletted image draws once, in full colour.
    EXPECT_EQ(CollectPasses(other, 0, 3), (std::vector<std::string>{"fighter_full_color@0"}));
}

// The state builds up from step to step instead of being reset, so each new look is shown to win
// over those still set. The order is fire damage, then the character's mode, then the lids.
TEST_F(FighterDrawMethodTest, MainPassTakesTheFirstLookThatApplies)
{
    PlayerController player(0);
    Hook& hook = MakeHook(1, &player);
    const auto main = [&] { return CollectPasses(hook, 0, 1).front(); };
    hook.m_SpecialCommandStartCountDownTimer = 4;
    EXPECT_EQ(main(), "fighter_ccmode_base@0") << "flash";
    // The flash is ended first; otherwise it would explain the same method name that the lids are
    // about to give.
    hook.m_SpecialCommandStartCountDownTimer = 0;
    hook.m_OnlyNormalCommandFrameCountTrack = 9;
    EXPECT_EQ(main(), "fighter_ccmode_base@0") << "lids";
    hook.m_AvatarDependModeTrack = 2;
    EXPECT_EQ(main(), "fighter_redskin@0") << "a mode outranks the lids";
    hook.m_SpecialDamageFrameCount = 5;
    hook.m_SpecialDamageAttribute = 7;
    EXPECT_EQ(main(), "fighter_fire_damage@0");
    hook.m_SpecialDamageAttribute = 4;
    EXPECT_EQ(main(), "fighter_redskin@0") << "attribute 4 never shows fire damage";
    // The lids track is still 9 here, yet the plain look comes out. A running mode without a red
    // skin therefore does not fall back to the lids.
    hook.m_AvatarID = 4;
    EXPECT_EQ(main(), "fighter_in_battle@0") << "character 4 has no red skin";
    // Without its controller the hook draws the plain look.
    hook.GetProxy()->m_Controller = nullptr;
    // Character 1 would show its red skin again with this state, so the missing controller is the
    // only reason for the plain method.
    hook.m_AvatarID = 1;
    EXPECT_EQ(CollectPasses(hook, 0, 1), (std::vector<std::string>{"fighter_in_battle@0"}));
}

struct ExclusionCase {
    int m_Character;
    bool m_FlgAlternative;
    int m_Kind;
    int m_Type;
    const char* m_Method;
};

// Rows come in near pairs that differ in one value. In an alternative colour both 0 and 3 lose the
// paletted body, but only 3 also loses its type 2 effects. Character 25 loses its type 2 body
// without any alternative colour, while 24 keeps it.
TEST_F(FighterDrawMethodTest, AlternativeColoursAndTheBossHideTheirReplacedImages)
{
    PlayerController player(0);
    const ExclusionCase cases[] = {
        {0, true, 0, 1, ""},
        {3, true, 0, 1, ""},
        {0, false, 0, 1, "fighter_in_battle"},
        {3, true, 0, 2, "fighter_full_color"},
        {3, true, 2, 2, ""},
        {3, true, 3, 2, ""},
        {3, false, 3, 2, "fx_solid0_na"},
        {3, true, 3, 3, "fx_solid0_na"},
        {0, true, 3, 2, "fx_solid0_na"},
        {25, false, 0, 2, ""},
        {25, false, 0, 3, "fighter_full_color"},
        {24, false, 0, 2, "fighter_full_color"},
    };
    for (const ExclusionCase& c : cases) {
        // All hooks of the loop share this one controller, so the flag has to be set before each
        // collection and not just once.
        player.m_isAlternativeColor = c.m_FlgAlternative;
        Hook& hook = MakeHook(c.m_Character, &player);
        const std::vector<std::string> passes = CollectPasses(hook, c.m_Kind, c.m_Type);
        const std::string first = passes.empty() ? "" : passes[0].substr(0, passes[0].find('@'));
        EXPECT_EQ(first, c.m_Method) << c.m_Character << (c.m_FlgAlternative ? " alternative" : "") << " kind "
                                     << c.m_Kind << " type " << c.m_Type;
    }
}

// Kind 8 behaves like the body kind 0, 9 takes the solid effect method and 10 the light one. Mind
// the order: among the ordinary kinds the light effects, 1 and 2, come before the solid ones, 3
// and 4.
TEST_F(FighterDrawMethodTest, KindsEightToTenShowOnlyInAnAlternativeColour)
{
    PlayerController player(0);
    Hook& hook = MakeHook(4, &player);
    for (int kind : {8, 9, 10}) EXPECT_EQ(CollectPasses(hook, kind, 1), std::vector<std::string>{}) << kind;
    player.m_isAlternativeColor = true;
    EXPECT_EQ(CollectPasses(hook, 8, 1), (std::vector<std::string>{"fighter_in_battle@0"}));
    EXPECT_EQ(CollectPasses(hook, 8, 3), (std::vector<std::string>{"fighter_full_color@0"}));
    EXPECT_EQ(CollectPasses(hook, 9, 3), (std::vector<std::string>{"fx_solid0_na@0"}));
    EXPECT_EQ(CollectPasses(hook, 10, 3), (std::vector<std::string>{"fx_light0_na@0"}));
    // Consume mode applies to a paletted image of kind 9 as well, so type 1 gives the base and
    // alter pair where type 3 above gave one effect method.
    player.m_CCPower.m_FlgConsumeMode = true;
    EXPECT_EQ(CollectPasses(hook, 9, 1), (std::vector<std::string>{"fighter_ccmode_base@0", "fighter_ccmode_alter@1"}));
}

// These hooks have no controller, so the choice of dark effects and covers rests on the character
// number alone. The cover belongs to kind 6 for character 26 and to kind 7 for character 25.
TEST_F(FighterDrawMethodTest, TheBossTwentySixDrawsItsEffectsDark)
{
    Hook& boss = MakeHook(26);
    EXPECT_EQ(Single(boss, 1, 3), "fx_light0_dark");
    EXPECT_EQ(Single(boss, 2, 3), "fx_light0_dark");
    EXPECT_EQ(Single(boss, 3, 3), "fx_solid0_dark");
    EXPECT_EQ(Single(boss, 4, 3), "fx_solid0_dark");
    EXPECT_EQ(Single(boss, 6, 3), "fighter_morvane_cover");
    EXPECT_EQ(Single(boss, 5, 3), "");
    Hook& other = MakeHook(25);
    EXPECT_EQ(Single(other, 1, 3), "fx_light0_na");
    EXPECT_EQ(Single(other, 7, 3), "fighter_morvane_cover");
    // A base selection is always the last pass.
    EXPECT_FALSE(boss.SelectBaseDrawMethod(m_Object, 1, 3, 1));
}

// The share is value over base. 60 of 200 is 0.3, and the tint then replaces the flash colour. 100
// of 200 is 0.5, and the two are combined as a + b - a * b: green becomes 0.5 + 0.125 - 0.0625 =
// 0.5625, and red stays at 1.
TEST_F(FighterDrawMethodTest, ConsumedCCPowerAtThirtyPercentTintsWhateverFlashWasSet)
{
    PlayerController player(0);
    Hook& hook = MakeHook(4, &player);
    hook.m_SpecialCommandStartCountDownTimer = 36;
    hook.m_SpecialCommandStartColor = {1.0f, 0.5f, 0.25f};
    DrawMainPass(hook, "fighter_ccmode_base");
    EXPECT_EQ(Register(32), (Vec4{1.0f, 0.5f, 0.25f, 0.0f})) << "the flash alone: f = 1, t = 1";
    player.m_CCPower.m_FlgConsumeMode = true;
    player.m_CCPower.m_NormalizeBaseValue = 200.0f;
    player.m_CCPower.m_Value = 60.0f;
    DrawMainPass(hook, "fighter_ccmode_base");
    EXPECT_EQ(Register(32), (Vec4{0.125f, 0.125f, 0.0f, 0.0f}));
    player.m_CCPower.m_Value = 100.0f;
    DrawMainPass(hook, "fighter_ccmode_base");
    EXPECT_EQ(Register(32), (Vec4{1.0f, 0.5f + 0.125f - 0.5f * 0.125f, 0.25f + 0.125f - 0.25f * 0.125f, 0.0f}));
}

// The flag is shared by all hooks, so the order of drawing decides the light. The boss's main pass
// must not see the flag even when it is already set, but has to leave it set for the fighters that
// follow.
TEST_F(FighterDrawMethodTest, BossFlagShowsToWhatIsDrawnAfterTheBossBody)
{
    Hook& boss = MakeHook(26);
    Hook& other = MakeHook(4);
    DrawMainPass(other, "fighter_in_battle");
    EXPECT_EQ(Register(19), (Vec4{0.0f, 0.0f, 0.0f, 0.0f}));
    FighterDrawMethodSet::SetBossDrawn(true);  // left over from a boss drawn before
    DrawMainPass(boss, "fighter_in_battle");
    EXPECT_EQ(Register(19), (Vec4{0.0f, 0.0f, 0.0f, 0.0f})) << "the boss's own main pass";
    EXPECT_TRUE(FighterDrawMethodSet::IsBossDrawn());
    DrawMainPass(other, "fighter_in_battle");
    EXPECT_EQ(Register(19), (Vec4{1.0f, 1.0f, 1.0f, 1.0f})) << "drawn after the boss";
    // Methods without the battle light leave the light registers alone.
    m_Device->SetPixelShaderConstants(19, Vec4{7.0f, 7.0f, 7.0f, 7.0f}.data(), 1);
    DrawMainPass(other, "fighter_full_color");
    EXPECT_EQ(Register(19), (Vec4{7.0f, 7.0f, 7.0f, 7.0f}));
}

// Registers 40 to 43 hold a colour matrix, 44 and 45 a scale and an offset weight, 46 and 47 two
// tints. For attribute 1 the matrix repeats the usual luma weights, which sum to 1, and so turns
// the image grey; attribute 3 keeps the colours. The tint weights sum to 1 in both cases: 0.75 +
// 0.25 and 1 + 0.
TEST_F(FighterDrawMethodTest, FireDamageSetsTheAttributesMatrixAndTintRows)
{
    Hook& hook = MakeHook(4);
    hook.m_SpecialDamageFrameCount = 40;
    hook.m_SpecialDamageBlinking = 8;
    hook.m_SpecialDamageAttribute = 1;
    DrawMainPass(hook, "fighter_fire_damage");
    // The weight is not simply the frame count over 48: a count of 40 gives 32/48, while the count
    // of 12 below gives 12/48 = 0.25.
    const float q = 32.0f / 48.0f;
    EXPECT_EQ(Register(40), (Vec4{0.299f, 0.299f, 0.299f, 0.0f}));
    EXPECT_EQ(Register(41), (Vec4{0.587f, 0.587f, 0.587f, 0.0f}));
    EXPECT_EQ(Register(42), (Vec4{0.114f, 0.114f, 0.114f, 0.0f}));
    EXPECT_EQ(Register(43), (Vec4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Register(44), (Vec4{1.0f, 1.0f, 1.0f, q}));
    EXPECT_EQ(Register(45), (Vec4{0.0f, 0.0f, 0.0f, q}));
    EXPECT_EQ(Register(46), (Vec4{1.0f, 0.0f, 0.0f, 0.75f}));
    EXPECT_EQ(Register(47), (Vec4{1.0f, 0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(m_Device->GetBoundTexture(6).Get(), Pattern(0).Get());

    hook.m_SpecialDamageAttribute = 3;
    hook.m_SpecialDamageBlinking = 5;
    hook.m_SpecialDamageFrameCount = 12;
    DrawMainPass(hook, "fighter_fire_damage");
    EXPECT_EQ(Register(40), (Vec4{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Register(43), (Vec4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Register(44), (Vec4{1.0f, 1.0f, 1.0f, 0.25f}));
    EXPECT_EQ(Register(45), (Vec4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Register(46), (Vec4{0.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Register(47), (Vec4{0.0f, 0.0f, 0.0f, 0.0f}));

    // Another method's main pass sets none of them.
    for (int r = 40; r < 48; ++r) m_Device->SetPixelShaderConstants(r, Vec4{9.0f, 9.0f, 9.0f, 9.0f}.data(), 1);
    // The damage count and attribute are still set, so the method's name alone decides whether
    // registers 40 to 47 are written.
    DrawMainPass(hook, "fighter_in_battle");
    for (int r = 40; r < 48; ++r) EXPECT_EQ(Register(r), (Vec4{9.0f, 9.0f, 9.0f, 9.0f})) << r;
}

struct ModeCase {
    int m_Character;
    std::uint32_t m_Track, m_Timer, m_CountDown;
    // The register that carries the mode's row differs between characters, so each case names its
    // own.
    int m_Register;
    Vec4 m_Value;
};

// Character 23 shows the fade in thirtieths: timer 15 gives 15/30 = 0.5, a countdown of 12 gives
// 12/30 = 0.4, and 40 is held at 1. A countdown of 0 does not force the fade to 0, as the first of
// its rows shows.
TEST_F(FighterDrawMethodTest, CharacterModesSetTheirEffectRows)
{
    const ModeCase cases[] = {
        {14, 5, 3, 9, 24, {0.7f, 0.0f, 0.5f, 1.0f}},
        {16, 1, 15, 0, 24, {0.7f, 0.25f, 0.9f, 0.2f}},
        {13, 2, 6, 0, 24, {1.0f, 0.0f, 0.0f, 0.3f}},
        {13, 9, 40, 0, 24, {0.5f, 0.5f, 1.0f, 0.6f}},
        {23, 1, 15, 0, 27, {0.0f, 0.0f, 0.0f, 0.5f}},
        {23, 1, 40, 12, 27, {0.0f, 0.0f, 0.0f, 0.4f}},
        {23, 1, 40, 40, 27, {0.0f, 0.0f, 0.0f, 1.0f}},
        {26, 1, 5, 5, 25, {0.0f, 0.0f, 0.0f, 0.4f}},
        {24, 1, 2, 90, 25, {2.0f / 3.0f, 0.0f, 0.0f, 1.0f}},
        {0, 1, 16, 60, 27, {0.0f, 0.25f, 0.0f, 0.0f}},
        {5, 3, 16, 60, 24, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const ModeCase& c : cases) {
        // A new hook for each case keeps counters from carrying over. The device is shared,
        // though, so the zeros expected for character 5 also show that no earlier row is left
        // standing in register 24.
        Hook& hook = MakeHook(c.m_Character);
        hook.m_AvatarDependModeTrack = c.m_Track;
        hook.m_AvatarDependModeTimer = c.m_Timer;
        hook.m_AvatarDependModeCountDownTimer = c.m_CountDown;
        DrawMainPass(hook, "fighter_redskin");
        const Vec4 value = Register(c.m_Register);
        // Compared with a tolerance because values such as 2/3 and 0.3 have no exact float form
        // and depend on how they are computed.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(value[i], c.m_Value[i], 1e-6f) << "character " << c.m_Character << " register " << c.m_Register;
        }
    }
    // The boss 26's mode clears the flash tint; fire damage keeps it.
    Hook& boss = MakeHook(26);
    boss.m_AvatarDependModeTrack = 1;
    boss.m_SpecialCommandStartCountDownTimer = 36;
    boss.m_SpecialCommandStartColor = {1.0f, 1.0f, 1.0f};
    DrawMainPass(boss, "fighter_redskin");
    EXPECT_EQ(Register(32), (Vec4{0.0f, 0.0f, 0.0f, 0.0f}));
    DrawMainPass(boss, "fighter_fire_damage");
    EXPECT_EQ(Register(32), (Vec4{1.0f, 1.0f, 1.0f, 0.0f}));
}

// Stage 5 has pattern 3 in the plain look too. Stage 4 depends on the character's mode, pattern 2
// for character 13 and pattern 1 for character 0, and stage 6 gets pattern 0 when the flash runs.
TEST_F(FighterDrawMethodTest, PassesBindThePatternTexturesOnStagesFourToSix)
{
    Hook& hook = MakeHook(13);
    DrawMainPass(hook, "fighter_in_battle");
    EXPECT_EQ(m_Device->GetBoundTexture(5).Get(), Pattern(3).Get()) << "T3 always";
    EXPECT_EQ(m_Device->GetBoundTexture(4).Get(), nullptr);
    EXPECT_EQ(m_Device->GetBoundTexture(6).Get(), nullptr);
    hook.m_AvatarDependModeTrack = 1;
    DrawMainPass(hook, "fighter_redskin");
    EXPECT_EQ(m_Device->GetBoundTexture(4).Get(), Pattern(2).Get());
    Hook& first = MakeHook(0);
    first.m_AvatarDependModeTrack = 1;
    first.m_SpecialCommandStartCountDownTimer = 3;
    DrawMainPass(first, "fighter_redskin");
    EXPECT_EQ(m_Device->GetBoundTexture(4).Get(), Pattern(1).Get());
    EXPECT_EQ(m_Device->GetBoundTexture(6).Get(), Pattern(0).Get());

    // The smoke pass: T4 and its counter.
    Hook& boss = MakeHook(25);
    // The scroll repeats every 128 counts: 192 is 128 + 64, giving 64/128 = 0.5 with 1 in the last
    // component. 65 is still in the first round and gives 65/128 with 0.
    boss.m_NoFreezeFrameCounter = 192;
    DrawMethodPtr smoke = FighterDrawMethodSet::FindMethod("fighter_darksmoke_morvane");
    boss.OnDraw(m_Object, Device(), smoke, 2);
    EXPECT_EQ(m_Device->GetBoundTexture(4).Get(), Pattern(4).Get());
    EXPECT_EQ(Register(16), (Vec4{0.0f, 0.5f, 0.5f, 1.0f}));
    boss.m_NoFreezeFrameCounter = 65;
    boss.OnDraw(m_Object, Device(), smoke, 2);
    EXPECT_EQ(Register(16), (Vec4{0.0f, 65.0f / 128.0f, 0.5f, 0.0f}));
    // The checks above compare addresses only; this one makes sure that each pattern really holds
    // a texture.
    for (int i = 0; i < PlayerClut::kPatternTextureCount; ++i) EXPECT_FALSE(Pattern(i)->IsNull()) << i;
}

// The scroll wraps at 256, so a timer of 300 leaves 44 and gives -44/256. The track of 20 gives
// the strength 20/30 in the last component.
TEST_F(FighterDrawMethodTest, OnlyNormalCommandLidsScrollWithTheirTimer)
{
    Hook& hook = MakeHook(4);
    hook.m_OnlyNormalCommandFrameCountTrack = 20;
    hook.m_OnlyNormalCommandTimer = 300;
    DrawMainPass(hook, "fighter_ccmode_base");
    EXPECT_EQ(Register(33), (Vec4{0.0f, -44.0f / 256.0f, 0.0f, 20.0f / 30.0f}));
}

} // namespace
} // namespace application
