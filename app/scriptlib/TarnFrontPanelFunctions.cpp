/*
 * Connects scripts to the coin and credit indications, the coin and test inputs, the start of a
 * game, the scene mode and menu text. The functions read their arguments from the Lua stack, hand
 * them to a singleton, chiefly the coin indicator, and return the number of results left for Lua.
 * Nothing is kept here between calls: flags, frame counts and modes live in those singletons, so
 * one function influences another only through them. The list appended at the end is what makes
 * the functions callable, once TARN_Register has stored it in the table.
 */
#include <algorithm>
#include <cstdint>

#include "app/input/InputNode.h"
#include "app/input/InputRoot.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/ScriptTextSize.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/ui/GFX_TextDrawer.h"

namespace application {

namespace {

// Whether the node of user slot 0 or 1 (in that order) passes the test.
template <typename Test>
bool AnyCabinetNode(Test test)
{
    const CoinIndicator& indicator = CoinIndicator::GetInstance();
    for (int slot = 0; slot < 2; ++slot) {
        // The counted reference keeps the input object alive for the whole pass, as its device id
        // is still read for the test below.
        const halde::HdRefCountablePtr<Input> input = indicator.GetUserInput(slot);
        // An empty slot, or an input without an owning node, is passed over; with nothing in
        // either slot the answer is false.
        InputNode* node = input ? input->GetOwner() : nullptr;
        if (node && test(*node, input->GetDeviceId())) return true;
    }
    return false;
}

int PushedTestSwitch(LuaStack& stack)
{
    return PushBoolean(stack, AnyCabinetNode([](InputNode& node, int) { return node.GetFlagA(); }));
}

int IsCoinJamming(LuaStack& stack)
{
    // The counter is kept per device on the node, so the id of the slot's own input selects which
    // one is read. One nonzero counter in either slot is enough for true.
    return PushBoolean(stack, AnyCabinetNode([](InputNode& node, int id) { return node.GetCounter(id) != 0; }));
}

// A negative primary user id means that no user has started; id 0 is a valid user and gives true.
int UserIsStarted(LuaStack& stack) { return PushBoolean(stack, CoinIndicator::GetInstance().GetPrimaryUserId() >= 0); }

int GetPlayerCoin(LuaStack& stack)
{
    return PushNumber(stack, CoinIndicator::GetInstance().GetPlayerCoin(LuaArguments::LenientInteger(stack, 1)));
}

int GetPlayerCredit(LuaStack& stack)
{
    return PushNumber(stack, CoinIndicator::GetInstance().GetPlayerCredit(LuaArguments::LenientInteger(stack, 1)));
}

int DenyCoinIn(LuaStack&)
{
    // Both coin modes stay 0 until something sets them again, as ApplyOwnerSetting does from the
    // owner settings.
    InputRoot::GetInstance().SetCoinMode(0, 0);
    return 0;
}

// Each side with a credit, or every side in rally mode, starts its game.
int AutoGameStart(LuaStack&)
{
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    const bool rally = OwnerSetting::GetInstance().IsRarryMode();
    for (int side = 0; side < CoinIndicator::kSideCount; ++side) {
        // The credit is read just before its own side starts, so whatever starting side 0 does to
        // the credits is already seen when side 1 is tested. Rally mode skips the credit test
        // altogether.
        if (rally || indicator.GetPlayerCredit(side) != 0) indicator.AutoGameStart(side);
    }
    return 0;
}

int ArcadeGameStart(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    // Only the lowest bit counts, so the side is 0 or 1 for every integer: 2 gives 0, 3 gives 1
    // and -1 gives 1. The slot below is passed on as given.
    const int side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const int slot = LuaArguments::OptInteger(stack, 2, 0);
    return PushBoolean(stack, CoinIndicator::GetInstance().ArcadeGameStart(side, slot));
}

// frames: the please-wait indication lasts at least that long; 0 ends it.
int PleaseWait(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const auto frames = static_cast<std::uint32_t>(LuaArguments::OptInteger(stack, 1, 1));
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    // A shorter request never cuts a longer one: with a count of 60, asking for 30 leaves 60 and
    // asking for 90 makes it 90. Zero is handled apart because the maximum would otherwise keep
    // the old count and the wait could not be ended early.
    indicator.SetPleaseWaitFrames(frames == 0 ? 0 : std::max(indicator.GetPleaseWaitFrames(), frames));
    return 0;
}

// visible alone: both sides; with a side (or without arguments): that side
// only, and only side 0 or 1. Either way the next frame sets up afresh.
int CoinVisible(LuaStack& stack)
{
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    const bool visible = LuaArguments::Flag(stack, 1);
    // The number of arguments itself chooses the case, so it is read as the script passed it, with
    // no SetCount before. An explicit nil counts: CoinVisible(true) sets both sides,
    // CoinVisible(true, nil) takes the other branch.
    if (lua_gettop(stack.GetState()) == 1) {
        for (int side = 0; side < CoinIndicator::kSideCount; ++side) indicator.GetSide(side).m_FlgEnabled = visible;
    } else {
        const int side = LuaArguments::OptInteger(stack, 2, 0);
        if (side == 0 || side == 1) indicator.GetSide(side).m_FlgEnabled = visible;
    }
    indicator.SetDisplayFlag(CoinIndicator::kFlagSetUp, false);
    return 0;
}

int CoinVisibleMode(LuaStack& stack)
{
    // A call without arguments leaves the display as it is. An explicit nil does count as an
    // argument and is read as a flag.
    if (lua_gettop(stack.GetState()) >= 1) CoinIndicator::GetInstance().SetCreditDisplay(LuaArguments::Flag(stack, 1));
    return 0;
}

// on: shown unless the argument is given and false (nil counts as absent).
bool ShowArgument(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    // The test for nil comes first, so the flag is read only from a value that is really there.
    return lua_isnoneornil(stack.GetState(), 1) || LuaArguments::Flag(stack, 1);
}

int DemonstrationIndicate(LuaStack& stack)
{
    CoinIndicator::GetInstance().DemonstrationIndicate(ShowArgument(stack));
    return 0;
}

int PressStartIndicate(LuaStack& stack)
{
    CoinIndicator::GetInstance().PressStartIndicate(ShowArgument(stack));
    return 0;
}

// text, x, y, size, highlight, align: highlighted text is red, other text
// white; align 1 centres the line on x, 2 ends it at x, anything else starts
// it there.
int SystemMenuDisplay(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 6);
    const char* text = LuaArguments::String(stack, 1);
    // Position and size: NaN and the infinities raise, other text reads as 0.
    const float x = LuaArguments::LenientFiniteFloat(stack, 2);
    const float y = LuaArguments::LenientFiniteFloat(stack, 3);
    // The clamp follows the conversion, so a size that was read as 0 from other text is brought
    // into range as well.
    const float size = ClampScriptTextSize(LuaArguments::LenientFiniteFloat(stack, 4));
    // The colours are packed as alpha, red, green, blue from the highest byte down: 0xFFFF0000 is
    // alpha 255, red 255, green and blue 0.
    constexpr std::uint32_t kOpaqueRed = 0xFFFF0000;
    constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
    const std::uint32_t colour = LuaArguments::Flag(stack, 5) ? kOpaqueRed : kOpaqueWhite;
    // The drawer numbers its alignments differently from the scripts: script 1 (centre) becomes 2,
    // script 2 (end at x) becomes 1, and anything else, such as 0 or 3, stays 0.
    int code = 0;
    switch (LuaArguments::LenientInteger(stack, 6)) {
    case 1: code = 2; break;
    case 2: code = 1; break;
    default: break;
    }
    GFX_TextDrawer::GetInstance().DrawMenuText(text, x, y, size, colour, code);
    return 0;
}

int SetBattleIndecate(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const bool on = LuaArguments::Flag(stack, 1);
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    indicator.SetDisplayFlag(CoinIndicator::kFlagBattleIndication, on);
    // Turning the battle indication on ends the result scene's; turning it off leaves that one
    // alone. SetResultSceneIndecate has no such counterpart, so the order of calls matters: result
    // then battle leaves only the battle flag, battle then result leaves both.
    if (on) indicator.SetDisplayFlag(CoinIndicator::kFlagResultSceneIndication, false);
    return 0;
}

int SetResultSceneIndecate(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    CoinIndicator::GetInstance().SetDisplayFlag(CoinIndicator::kFlagResultSceneIndication,
                                                LuaArguments::Flag(stack, 1));
    return 0;
}

// The indications of both sides blink from the start of their cycle again.
int ResetConinIndicateTiming(LuaStack&)
{
    CoinIndicator::GetInstance().SetFrameCounter(0);
    return 0;
}

int SetSceneMode(LuaStack& stack)
{
    const int id = CoinIndicator::FindSceneModeId(LuaArguments::String(stack, 1));
    // A name that is not found yields a negative id, and the current scene mode then stays in
    // force without an error to the script.
    if (id >= 0) CoinIndicator::GetInstance().SetSceneMode(id);
    return 0;
}

int IsSceneMode(LuaStack& stack)
{
    return PushBoolean(stack, CoinIndicator::GetInstance().IsSceneMode(LuaArguments::String(stack, 1)));
}

int IsOpenPauseMenu(LuaStack& stack)
{
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    // One function both reads and writes: the local starts as the current state, GetSetFlag may
    // replace it from the script's argument, and it is then written back. Its return value is the
    // number of results for Lua, so it has to be passed on.
    bool open = indicator.IsPauseMenuOpen();
    const int results = LuaArguments::GetSetFlag(stack, open);
    indicator.SetPauseMenuOpen(open);
    return results;
}

} // namespace

void AppendTarnFrontPanelFunctions(LuaLibraryEntries& entries)
{
    // These names are what scripts look up, so their spelling, "ResetConinIndicateTiming"
    // included, must not change. The closing null entry is added by TARN_Register after the last
    // family; one placed here would end the list early.
    entries.insert(entries.end(), {
                                      {"PushedTestSwitch", &PushedTestSwitch},
                                      {"IsCoinJamming", &IsCoinJamming},
                                      {"UserIsStarted", &UserIsStarted},
                                      {"GetPlayerCoin", &GetPlayerCoin},
                                      {"GetPlayerCredit", &GetPlayerCredit},
                                      {"DenyCoinIn", &DenyCoinIn},
                                      {"AutoGameStart", &AutoGameStart},
                                      {"ArcadeGameStart", &ArcadeGameStart},
                                      {"PleaseWait", &PleaseWait},
                                      {"CoinVisible", &CoinVisible},
                                      {"CoinVisibleMode", &CoinVisibleMode},
                                      {"DemonstrationIndicate", &DemonstrationIndicate},
                                      {"PressStartIndicate", &PressStartIndicate},
                                      {"SystemMenuDisplay", &SystemMenuDisplay},
                                      {"SetBattleIndecate", &SetBattleIndecate},
                                      {"SetResultSceneIndecate", &SetResultSceneIndecate},
                                      {"ResetConinIndicateTiming", &ResetConinIndicateTiming},
                                      {"SetSceneMode", &SetSceneMode},
                                      {"IsSceneMode", &IsSceneMode},
                                      {"IsOpenPauseMenu", &IsOpenPauseMenu},
                                  });
}

} // namespace application
