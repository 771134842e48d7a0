/*
 * Builds the script table through which settings, bindings and display sizes are read and changed.
 * Each function takes its arguments from the Lua stack and returns how many results it pushed.
 * Plain settings share a few templates, instantiated with a getter, a setter and sometimes a
 * conversion, while settings with pairs, fixed tables or devices have functions of their own. No
 * state is kept here: everything acts on the settings, controller and renderer singletons. Integer
 * arguments are checked before a setting is stored, so a call that raises an argument error leaves
 * the settings as they were.
 */
#include "app/scriptlib/OwnerSettingLibrary.h"

#include <string>
#include <vector>

#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/InputRootConstants.h"
#include "app/input/KeyboardKeyName.h"
#include "app/input/PadButtonName.h"
#include "app/save/OwnerSetting.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaResults.h"
#include "halde/HdDevice.h"
#include "halde/HdTextConversion.h"

namespace application {

namespace {

using C = InputRootConstants;

OwnerSetting& Settings() { return OwnerSetting::GetInstance(); }

// --- Arguments -----------------------------------------------------------------

bool IsPresent(LuaStack& stack, int index) { return !lua_isnoneornil(stack.GetState(), index); }

// A number or a numeric string, truncated and saturated; anything else
// raises "number expected".
std::int32_t CheckInt(LuaStack& stack, int index)
{
    return LuaNumberToInt32(luaL_checknumber(stack.GetState(), index));
}

std::int32_t Int(LuaStack& stack, int index, std::int32_t defaultValue)
{
    return IsPresent(stack, index) ? CheckInt(stack, index) : defaultValue;
}

// An index into a fixed table: outside 0 to count - 1 raises.
std::int32_t TableIndex(LuaStack& stack, int index, std::int32_t defaultValue, std::int32_t count, const char* what)
{
    // The default passes the same range test as a given value. luaL_argerror does not return, so
    // callers can index with the result without testing it again.
    const std::int32_t value = Int(stack, index, defaultValue);
    if (value < 0 || value >= count) luaL_argerror(stack.GetState(), index, what);
    return value;
}

// --- Conversions of stored numbers -------------------------------------------------

std::int32_t Same(std::int32_t value) { return value; }
// Compared as unsigned: a negative time becomes 99 too.
std::int32_t BoundRoundTime(std::int32_t value)
{
    return static_cast<std::uint32_t>(value) >= 100 ? static_cast<std::int32_t>(OwnerSetting::kMaxBattleRoundTime)
                                                    : value;
}
// Negative values are kept until validation.
std::int32_t BoundDifficulty(std::int32_t value) { return value >= 5 ? 2 : value; }
// The comparison is signed: 9 and above become 1, while a negative value goes on to the setter
// unchanged.
std::int32_t BoundLanguage(std::int32_t value) { return value >= 9 ? 1 : value; }
// 11 and above come down to 10; negative values pass here too.
std::int32_t BoundLimit(std::int32_t value) { return value >= 11 ? 10 : value; }

// --- Families ----------------------------------------------------------------------

template <bool (OwnerSetting::*Get)() const noexcept, void (OwnerSetting::*Set)(bool) noexcept>
int QueryOrSetFlag(LuaStack& stack)
{
    // Lua counts only nil and false as false, so a script that passes the number 0 turns the flag
    // on.
    if (IsPresent(stack, 1)) (Settings().*Set)(lua_toboolean(stack.GetState(), 1) != 0);
    // The answer is read back through the getter after the store, so the script sees what the
    // setting now holds rather than what it passed.
    return PushBoolean(stack, (Settings().*Get)());
}

// The flag as the number 0 or 1.
template <bool (OwnerSetting::*Get)() const noexcept, void (OwnerSetting::*Set)(bool) noexcept>
int QueryOrSetFlagNumber(LuaStack& stack)
{
    if (IsPresent(stack, 1)) (Settings().*Set)(lua_toboolean(stack.GetState(), 1) != 0);
    return PushNumber(stack, (Settings().*Get)() ? 1 : 0);
}

// Absent: true; otherwise true exactly for 1.
template <void (OwnerSetting::*Set)(bool) noexcept>
int SetFlagNumber(LuaStack& stack)
{
    (Settings().*Set)(Int(stack, 1, 1) == 1);
    return 0;
}

// The setting's own type (signed or unsigned 32 bits) of a stored integer.
template <typename T>
void StoreAs(void (OwnerSetting::*set)(T) noexcept, std::int32_t value)
{
    (Settings().*set)(static_cast<T>(value));
}

// Get and Set are member pointers fixed at compile time, so each setting gets a plain function of
// its own that the table can hold. StoreAs deduces its type from the setter's parameter, which
// lets one template serve both signed and unsigned settings.
template <auto Get, auto Set, std::int32_t (*Convert)(std::int32_t) = &Same>
int QueryOrSetNumber(LuaStack& stack)
{
    // Convert runs before the cast to the setting's type. BattleRoundTime(150), for example, is
    // bounded to 99 first, and only that value reaches the setter.
    if (IsPresent(stack, 1)) StoreAs(Set, Convert(CheckInt(stack, 1)));
    return PushNumber(stack, (Settings().*Get)());
}

// Unlike the query form, a call without an argument changes the setting. Absent goes through
// Convert as well, so a default outside the bounds would be altered on its way in.
template <auto Set, std::int32_t Absent, std::int32_t (*Convert)(std::int32_t) = &Same>
int SetNumber(LuaStack& stack)
{
    StoreAs(Set, Convert(Int(stack, 1, Absent)));
    return 0;
}

// Reads only: an argument is ignored, so a setting registered this way changes through a separate
// setter, if it has one.
template <auto Get>
int QueryNumber(LuaStack& stack)
{
    return PushNumber(stack, (Settings().*Get)());
}

// --- Special settings -------------------------------------------------------------

// 0 and 1 become 1, compared as unsigned (negative values are kept).
std::uint32_t CoinModeValue(LuaStack& stack, int index)
{
    // Examples: 0 gives 1, 3 stays 3, and -1 is 4294967295 when unsigned and is therefore kept.
    const auto value = static_cast<std::uint32_t>(Int(stack, index, 1));
    return value <= 1 ? 1 : value;
}

// The two values are stored as a pair. CoinMode(3) stores 3 and 1: the second does not keep its
// earlier value but takes the default. Only a call with neither argument leaves both alone.
int CoinMode(LuaStack& stack)
{
    if (IsPresent(stack, 1) || IsPresent(stack, 2)) {
        // Read into a local first so that the arguments are checked in order; C++ does not fix the
        // order of evaluation within one call.
        const std::uint32_t first = CoinModeValue(stack, 1);
        Settings().SetCoinMode(first, CoinModeValue(stack, 2));
    }
    PushNumber(stack, Settings().GetCoinMode(0));
    // The count returned by the first push is dropped, so 1 is added here to hand both values to
    // the script.
    return PushNumber(stack, Settings().GetCoinMode(1)) + 1;
}

// 0 is not stored.
int GetAvatarSelectTime(LuaStack& stack)
{
    if (IsPresent(stack, 1)) {
        const std::int32_t value = CheckInt(stack, 1);
        // Only 0 is skipped. A negative number is passed on as a large unsigned one, -1 as
        // 4294967295.
        if (value != 0) Settings().SetAvatarSelectTime(static_cast<std::uint32_t>(value));
    }
    return PushNumber(stack, Settings().GetAvatarSelectTime());
}

int DefaultSetting(LuaStack&)
{
    Settings().SetDefault();
    return 0;
}

// Entry numbers of 3 or more (compared as unsigned) have no character.
int OnlineTeam(LuaStack& stack)
{
    const auto entry = static_cast<std::uint32_t>(Int(stack, 1, 0));
    // One unsigned comparison guards both ends of the array: entry -1 becomes 4294967295 and
    // leaves here before anything is indexed.
    if (entry >= OwnerSetting::kOnlineTeamSize) return PushNumber(stack, -1);
    return PushNumber(stack, Settings().GetOnlineTeam()[entry].m_AvatarID);
}

// A character above 37 or a colour above 14 stores the empty entry.
int SetOnlineTeam(LuaStack& stack)
{
    const auto entry = static_cast<std::uint32_t>(Int(stack, 1, 0));
    const std::int32_t character = Int(stack, 2, 0);
    const std::int32_t colour = Int(stack, 3, 0);
    const bool alternative = lua_toboolean(stack.GetState(), 4) != 0;
    // The arguments have all been read by now, so one of the wrong type raises even for an entry
    // number that stores nothing.
    if (entry >= OwnerSetting::kOnlineTeamSize) return 0;
    OwnerSetting::OnlineTeamEntry stored;
    // One value out of range drops the whole entry: character 5 with colour 20 stores the empty
    // entry, without the character or the alternative flag. The casts make negative numbers fail
    // the same tests.
    if (static_cast<std::uint32_t>(character) <= OwnerSetting::kMaxTeamCharacter &&
        static_cast<std::uint32_t>(colour) <= OwnerSetting::kMaxTeamColor) {
        stored = {character, static_cast<std::uint32_t>(colour), alternative};
    }
    Settings().SetOnlineTeamEntry(static_cast<int>(entry), stored);
    return 0;
}

// Hands out a reference, so callers write straight into the stored colour without a setter. Both
// range checks must stay ahead of the lookup, because its pointer is dereferenced at once.
OwnerSetting::CustomColor& CheckCustomColor(LuaStack& stack)
{
    const std::int32_t character = TableIndex(stack, 1, 0, OwnerSetting::kCharacterCount, "character out of range");
    const std::int32_t slot = TableIndex(stack, 2, 0, OwnerSetting::kCustomSlotCount, "custom slot out of range");
    return *Settings().FindCustomColor(character, slot);
}

int CustomizeColorData(LuaStack& stack)
{
    OwnerSetting::CustomColor& colour = CheckCustomColor(stack);
    const std::int32_t index =
        TableIndex(stack, 3, 0, OwnerSetting::kCustomColorValueCount, "colour index out of range");
    std::uint32_t& value = colour.m_Values[static_cast<std::size_t>(index)];
    // CheckInt finishes before the assignment, so a bad fourth argument leaves the colour value
    // alone. The signed number is stored as its 32 bits: -1 becomes 4294967295.
    if (IsPresent(stack, 4)) value = static_cast<std::uint32_t>(CheckInt(stack, 4));
    return PushNumber(stack, value);
}

// Arguments are (character, slot, flag). The flag comes third because no colour index is needed,
// and any present value except false sets it.
int CustomizeAlternativeColor(LuaStack& stack)
{
    OwnerSetting::CustomColor& colour = CheckCustomColor(stack);
    if (IsPresent(stack, 3)) colour.m_FlgAlternative = lua_toboolean(stack.GetState(), 3) != 0;
    return PushBoolean(stack, colour.m_FlgAlternative);
}

// With an argument the cheat switch is cleared; always true.
int CheatEnable(LuaStack& stack)
{
    if (IsPresent(stack, 1)) Settings().SetCheat(false);
    return PushBoolean(stack, true);
}

// --- Display sizes ------------------------------------------------------------------

int GetMaxSelectableDisplayModeNum(LuaStack& stack)
{
    // Without a device the answer is 0, so a caller has to be ready for no selectable size at all.
    const halde::HdDevice* device = Renderer::GetInstance().GetDevice();
    return PushNumber(stack, device ? device->GetBestDisplaySize() : 0);
}

// Bit j: window size j + 1.
int GetSelectableDisplayMode(LuaStack& stack)
{
    const halde::HdDevice* device = Renderer::GetInstance().GetDevice();
    // Without a device the mask has every bit set, which offers all sizes instead of none.
    return PushNumber(stack, device ? device->GetSupportedDisplaySizes() : -1);
}

int CheckSelectableDisplayMode(LuaStack& stack)
{
    const auto mask = static_cast<std::uint32_t>(Int(stack, 1, 1));
    // The remainder keeps the shift below 32, since shifting a 32-bit value by its width or more
    // is undefined. Bit 33 therefore tests bit 1, and -1 tests bit 31. Bits count from 0: mask 6
    // is true for bits 1 and 2 and false for bit 0.
    const auto bit = static_cast<std::uint32_t>(Int(stack, 2, 1)) % 32;
    return PushBoolean(stack, ((mask >> bit) & 1) != 0);
}

// --- Bindings -------------------------------------------------------------------------

ControllerSettings& Controllers() { return ControllerSettings::GetInstance(); }

// The range test takes the keyboard constant as the lowest kind and the XInput one as the highest.
// A new kind numbered between them would pass as well, and would then be treated as a pad.
bool IsBindingKind(std::int32_t kind) { return kind >= C::kDeviceKindKeyboard && kind <= C::kDeviceKindXInputPad; }

// Both pad kinds reach the side's single pad set, and so would an unknown kind, which is why
// callers test IsBindingKind first. The set is returned by value: a change to it has no effect
// until SetBindings is called. Sides count from 0 here.
ControllerSettings::BindingSet GetBindings(int side, std::int32_t kind)
{
    if (kind == C::kDeviceKindKeyboard) return Controllers().GetKeyboardBindings(side);
    return Controllers().GetPadBindings(side);
}

// Replaces the side's whole set, so callers start from GetBindings to keep the codes they do not
// mean to change.
void SetBindings(int side, std::int32_t kind, const ControllerSettings::BindingSet& bindings)
{
    if (kind == C::kDeviceKindKeyboard) {
        Controllers().SetKeyboardBindings(side, bindings);
    } else {
        Controllers().SetPadBindings(side, bindings);
    }
}

// Positions count from 0, and an absent one means 1. The tables of GetDefaultButtons count from 1
// instead, so their entry 1 is position 0 here.
std::size_t CheckPosition(LuaStack& stack, int index)
{
    return static_cast<std::size_t>(
        TableIndex(stack, index, 1, ControllerSettings::kBindingCount, "binding position out of range"));
}

// (position, kind, value): with a value the code is stored as one byte,
// unbounded; then the code at the position. No set for other kinds: 0.
template <int Side>
int Button(LuaStack& stack)
{
    const std::size_t position = CheckPosition(stack, 1);
    const std::int32_t kind = Int(stack, 2, C::kDeviceKindKeyboard);
    // Remembered apart from the value, because the default of 1 would otherwise look like a code
    // the script asked to store.
    const bool store = IsPresent(stack, 3);
    const std::int32_t value = Int(stack, 3, 1);
    if (!IsBindingKind(kind)) return PushNumber(stack, 0);
    ControllerSettings::BindingSet bindings = GetBindings(Side, kind);
    if (store) {
        // Narrowing keeps the low eight bits, so 256 is stored as 0 and 300 as 44.
        bindings[position] = static_cast<std::uint8_t>(value);
        SetBindings(Side, kind, bindings);
    }
    // Answers from the local copy, which after a store already holds the narrowed code.
    return PushNumber(stack, bindings[position]);
}

// (position, value, kind): the value bounded to 254 (255, unbound on a
// pad, is never stored; compared as unsigned).
template <int Side>
int SetButton(LuaStack& stack)
{
    const std::size_t position = CheckPosition(stack, 1);
    const auto value = static_cast<std::uint32_t>(Int(stack, 2, 1));
    const std::int32_t kind = Int(stack, 3, C::kDeviceKindKeyboard);
    if (!IsBindingKind(kind)) return 0;
    ControllerSettings::BindingSet bindings = GetBindings(Side, kind);
    // The bound is applied before the narrowing: 300 gives 254 here, where Button would store 44.
    // -1 is large when unsigned and gives 254 too.
    bindings[position] = static_cast<std::uint8_t>(value >= 255 ? 254 : value);
    SetBindings(Side, kind, bindings);
    return 0;
}

// The default set of a kind; the selector picks side 1's keys (0) or side
// 2's (others). False for other kinds.
bool FindDefaultBindings(std::int32_t kind, std::int32_t selector, ControllerSettings::BindingSet& out)
{
    switch (kind) {
    case C::kDeviceKindKeyboard:
        out = selector == 0 ? ControllerSettings::kDefaultKeysPlayer1 : ControllerSettings::kDefaultKeysPlayer2;
        return true;
    // The selector has no influence on the pad sets; it matters for the keyboard alone.
    case C::kDeviceKindDirectInputPad: out = ControllerSettings::kDefaultDirectInputPad; return true;
    case C::kDeviceKindXInputPad: out = ControllerSettings::kDefaultXInputPad; return true;
    // The output is left untouched in this case, so callers pass in a set that is already zeroed.
    default: return false;
    }
}

// A new table of the codes of a default set at 1 to 19; empty for a kind
// that has no set.
int GetDefaultButtons(LuaStack& stack)
{
    const std::int32_t kind = Int(stack, 1, C::kDeviceKindKeyboard);
    // An absent selector is 1 and so means side 2's keys; a script has to pass 0 to get side 1's.
    const std::int32_t selector = Int(stack, 2, 1);
    lua_State* L = stack.GetState();
    lua_newtable(L);
    ControllerSettings::BindingSet bindings{};
    // The table is already on the stack, so returning 1 here hands over an empty table rather than
    // nil.
    if (!FindDefaultBindings(kind, selector, bindings)) return 1;
    for (std::size_t position = 0; position < bindings.size(); ++position) {
        lua_pushnumber(L, bindings[position]);
        // The pushed code is on top and the table just below it, at -2. lua_rawseti pops the code,
        // so the table is on top again for the next turn and for the return.
        lua_rawseti(L, -2, static_cast<int>(position + 1));
    }
    return 1;
}

// A new table of the 19 display names of the same set, the selector passed
// on as the pad whose button names are meant.
int GetDefaultButtonText(LuaStack& stack)
{
    const std::int32_t kind = Int(stack, 1, C::kDeviceKindKeyboard);
    const std::int32_t selector = Int(stack, 2, 1);
    ControllerSettings::BindingSet bindings{};
    // The result is not tested: for a kind without a set, the zeroed set goes on to
    // GetBindingNames, and the table holds whatever names come back.
    FindDefaultBindings(kind, selector, bindings);
    std::vector<std::string> names;
    Controllers().GetBindingNames(bindings, kind, selector, names);
    lua_State* L = stack.GetState();
    lua_newtable(L);
    for (std::size_t position = 0; position < names.size(); ++position) {
        // Lua copies the text, so the strings need to live only until the loop ends.
        lua_pushstring(L, names[position].c_str());
        lua_rawseti(L, -2, static_cast<int>(position + 1));
    }
    return 1;
}

// Names a single code given as (code, kind, pad type), whether or not it is bound to anything. An
// unknown kind leaves the name empty, and the empty text is still pushed.
int GetButtonText(LuaStack& stack)
{
    const std::int32_t code = Int(stack, 1, 1);
    const std::int32_t kind = Int(stack, 2, C::kDeviceKindKeyboard);
    const std::int32_t padType = Int(stack, 3, 1);
    std::string name;
    if (kind == C::kDeviceKindKeyboard) {
        // A keyboard code is cut to one byte, so 321 names the same key as 65. The pad code below
        // is passed on whole.
        GetKeyboardKeyName(code & 0xFF, name);
    } else if (kind == C::kDeviceKindDirectInputPad || kind == C::kDeviceKindXInputPad) {
        GetPadButtonName(Controllers(), padType, code, name);
    }
    lua_pushstring(stack.GetState(), name.c_str());
    return 1;
}

// One nonzero code is enough to count as bound; a set of zeros is treated as having no bindings.
bool HasCode(const ControllerSettings::BindingSet& bindings)
{
    for (const std::uint8_t code : bindings) {
        if (code != 0) return true;
    }
    return false;
}

// {keyboard, DirectInput pad, Steam Input pad}: 1 where the side's device
// of that kind is there and bound.
int GetAvailableDevices(LuaStack& stack)
{
    const std::int32_t side = Int(stack, 1, 1);
    const ControllerSettings::DeviceSlot keyboard = Controllers().GetKeyboardSlot(side);
    const ControllerSettings::DeviceSlot pad = Controllers().GetPadSlot(side);
    const bool padBound = HasCode(pad.m_Bindings);
    // A slot holds one kind, so at most one of the two pad entries can be 1. A device that is
    // there but has no code reads as 0.
    const bool available[] = {
        keyboard.m_Kind == C::kDeviceKindKeyboard && HasCode(keyboard.m_Bindings),
        pad.m_Kind == C::kDeviceKindDirectInputPad && padBound,
        pad.m_Kind == C::kDeviceKindXInputPad && padBound,
    };
    lua_State* L = stack.GetState();
    lua_newtable(L);
    for (int index = 0; index < 3; ++index) {
        // Pushed as numbers, not booleans: 0 counts as true in Lua, so scripts have to compare the
        // entry with 1.
        lua_pushnumber(L, available[index] ? 1 : 0);
        lua_rawseti(L, -2, index + 1);
    }
    return 1;
}

// The first count characters of a name (a surrogate pair is one
// character); npos when the name is not longer.
std::size_t CutAfterCharacters(std::u16string_view name, std::size_t count)
{
    std::size_t position = 0;
    // Position counts UTF-16 units and the loop variable counts characters. For a count of 2 and
    // the text a, surrogate pair, b, the position goes 0, 1, 3 and 3 is returned. A name of
    // exactly the allowed length ends the loop first and gives npos.
    for (std::size_t characters = 0; position < name.size(); ++characters) {
        if (characters == count) return position;
        // The bound on position + 1 is tested before the next unit is read. A high surrogate
        // without its partner counts as one character, so the loop still moves on.
        const bool pair = name[position] >= 0xD800 && name[position] < 0xDC00 && position + 1 < name.size() &&
                          name[position + 1] >= 0xDC00 && name[position + 1] < 0xE000;
        position += pair ? 2 : 1;
    }
    return std::u16string_view::npos;
}

int GetDeviceName(LuaStack& stack)
{
    constexpr std::size_t kShownCharacters = 25;
    const std::int32_t side = Int(stack, 1, 1);
    const std::int32_t kind = Int(stack, 2, C::kDeviceKindKeyboard);
    std::u16string name;
    Controllers().GetDeviceName(side, kind, name);
    // The cut is made before the conversion, so it falls between characters however many bytes
    // they take in the narrow text. A name of 25 characters stays whole; one of 26 keeps its first
    // 25 and gets the dots.
    const std::size_t cut = CutAfterCharacters(name, kShownCharacters);
    // With npos as the length, substr returns the whole name, so the uncut case needs no branch of
    // its own.
    std::string text = halde::ToNarrow(std::u16string_view(name).substr(0, cut));
    if (cut != std::u16string_view::npos) text += "...";
    lua_pushstring(stack.GetState(), text.c_str());
    return 1;
}

// A fixed answer: no argument is read and no device is asked.
int GetDeviceStyle(LuaStack& stack) { return PushNumber(stack, 0); }

} // namespace

void LuaOwnerSetting_Register(LuaState& state)
{
    using O = OwnerSetting;
    // The number in a SetNumber line is what a call without an argument stores: 0 for the online
    // icon and message, 1 for the others. Some functions stand under two names, so a change to
    // GetDefaultButtons also changes GetAllButtons, and one to CustomizeColorData also changes
    // GetCustomizeColorData. The compiler accepts any getter and setter of fitting type, so check
    // both against the script name when adding a line.
    RegisterLuaLibrary(
        state, "OwnerSetting",
        {
            {"ContinueEnable", &QueryOrSetFlag<&O::IsContinueEnable, &O::SetContinueEnable>},
            {"SeparateCoinSlot", &QueryOrSetFlag<&O::IsSeparateCoinSlot, &O::SetSeparateCoinSlot>},
            {"FreePlay", &QueryOrSetFlag<&O::IsFreePlay, &O::SetFreePlay>},
            {"CoinMode", &CoinMode},
            {"BattleRoundTime", &QueryOrSetNumber<&O::GetBattleRoundTime, &O::SetBattleRoundTime, &BoundRoundTime>},
            {"SetBattleRoundTime", &SetNumber<&O::SetBattleRoundTime, 1, &BoundRoundTime>},
            {"FrameRateMethod", &QueryOrSetNumber<&O::GetFrameRateMethod, &O::SetFrameRateMethod>},
            {"SetFrameRateMethod", &SetNumber<&O::SetFrameRateMethod, 1>},
            {"BGRenderMethod", &QueryOrSetNumber<&O::GetBGRenderMethod, &O::SetBGRenderMethod>},
            {"SetBGRenderMethod", &SetNumber<&O::SetBGRenderMethod, 1>},
            {"DisplayMode", &QueryOrSetNumber<&O::GetDisplayMode, &O::SetDisplayMode>},
            {"SetDisplayMode", &SetNumber<&O::SetDisplayMode, 1>},
            {"ButtonPosSelect", &QueryOrSetFlag<&O::IsButtonPosSelect, &O::SetButtonPosSelect>},
            {"GetAvatarSelectTime", &GetAvatarSelectTime},
            {"AttractModeSound", &QueryOrSetFlag<&O::IsAttractModeSound, &O::SetAttractModeSound>},
            {"InputDelay", &QueryOrSetFlag<&O::IsInputDelay, &O::SetInputDelay>},
            {"Difficulty", &QueryOrSetNumber<&O::GetDifficulty, &O::SetDifficulty, &BoundDifficulty>},
            {"SetDifficulty", &SetNumber<&O::SetDifficulty, 1, &BoundDifficulty>},
            {"Language", &QueryOrSetNumber<&O::GetLanguage, &O::SetLanguage, &BoundLanguage>},
            {"SetLanguage", &SetNumber<&O::SetLanguage, 1, &BoundLanguage>},
            {"DefaultLanguage", &QueryNumber<&O::GetDefaultLanguage>},
            {"Voice", &QueryOrSetNumber<&O::GetVoice, &O::SetVoice>},
            {"TrainingLimit", &QueryOrSetNumber<&O::GetTrainingLimit, &O::SetTrainingLimit, &BoundLimit>},
            {"VersusLimit", &QueryOrSetNumber<&O::GetVersusLimit, &O::SetVersusLimit, &BoundLimit>},
            {"RarryMode", &QueryOrSetFlag<&O::IsRarryMode, &O::SetRarryMode>},
            {"BGMVolume", &QueryOrSetNumber<&O::GetBGMVolume, &O::SetBGMVolume>},
            {"AMBIENCEVolume", &QueryOrSetNumber<&O::GetAMBIENCEVolume, &O::SetAMBIENCEVolume>},
            {"VOICEVolume", &QueryOrSetNumber<&O::GetVOICEVolume, &O::SetVOICEVolume>},
            {"SEVolume", &QueryOrSetNumber<&O::GetSEVolume, &O::SetSEVolume>},
            {"VOICECHATVolume", &QueryOrSetNumber<&O::GetVOICECHATVolume, &O::SetVOICECHATVolume>},
            {"SetBGMVolume", &SetNumber<&O::SetBGMVolume, 1>},
            {"SetAMBIENCEVolume", &SetNumber<&O::SetAMBIENCEVolume, 1>},
            {"SetVOICEVolume", &SetNumber<&O::SetVOICEVolume, 1>},
            {"SetSEVolume", &SetNumber<&O::SetSEVolume, 1>},
            {"SetVOICECHATVolume", &SetNumber<&O::SetVOICECHATVolume, 1>},
            {"DefaultSetting", &DefaultSetting},
            {"Round", &QueryOrSetNumber<&O::GetRound, &O::SetRound>},
            {"SetRound", &SetNumber<&O::SetRound, 1>},
            {"Vibration", &QueryOrSetFlagNumber<&O::IsVibration, &O::SetVibration>},
            {"SetVibration", &SetFlagNumber<&O::SetVibration>},
            {"OldBGM", &QueryOrSetFlagNumber<&O::IsOldBGM, &O::SetOldBGM>},
            {"SetOldBGM", &SetFlagNumber<&O::SetOldBGM>},
            {"Brightness", &QueryOrSetNumber<&O::GetBrightness, &O::SetBrightness>},
            {"SetBrightness", &SetNumber<&O::SetBrightness, 1>},
            {"Scaling", &QueryOrSetNumber<&O::GetScaling, &O::SetScaling>},
            {"SetScaling", &SetNumber<&O::SetScaling, 1>},
            {"Resolution", &QueryOrSetNumber<&O::GetResolution, &O::SetResolution>},
            {"SetResolution", &SetNumber<&O::SetResolution, 1>},
            {"FullScreenResolution", &QueryOrSetNumber<&O::GetFullScreenResolution, &O::SetFullScreenResolution>},
            {"SetFullScreenResolution", &SetNumber<&O::SetFullScreenResolution, 1>},
            {"GetMaxSelectableDisplayModeNum", &GetMaxSelectableDisplayModeNum},
            {"GetSelectableDisplayMode", &GetSelectableDisplayMode},
            {"CheckSelectableDisplayMode", &CheckSelectableDisplayMode},
            {"Button_1p", &Button<0>},
            {"SetButton_1p", &SetButton<0>},
            {"Button_2p", &Button<1>},
            {"SetButton_2p", &SetButton<1>},
            {"GetDefaultButtons", &GetDefaultButtons},
            {"GetDefaultButtonText", &GetDefaultButtonText},
            {"GetAllButtons", &GetDefaultButtons},
            {"GetAllButtonText", &GetDefaultButtonText},
            {"GetButtonText", &GetButtonText},
            {"GetAvailableDevices", &GetAvailableDevices},
            {"GetDeviceName", &GetDeviceName},
            {"GetDeviceStyle", &GetDeviceStyle},
            {"OnlineIcon", &QueryOrSetNumber<&O::GetOnlineIcon, &O::SetOnlineIcon>},
            {"SetOnlineIcon", &SetNumber<&O::SetOnlineIcon, 0>},
            {"OnlineTeam", &OnlineTeam},
            {"SetOnlineTeam", &SetOnlineTeam},
            {"OnlineMessage", &QueryOrSetNumber<&O::GetOnlineMessage, &O::SetOnlineMessage>},
            {"SetOnlineMessage", &SetNumber<&O::SetOnlineMessage, 0>},
            {"CustomizeColorData", &CustomizeColorData},
            {"GetCustomizeColorData", &CustomizeColorData},
            {"CustomizeAlternativeColor", &CustomizeAlternativeColor},
            {"SetCustomizeAlternativeColor", &CustomizeAlternativeColor},
            {"InputDelayFrame", &QueryNumber<&O::GetInputDelayFrame>},
            {"SetInputDelayFrame", &SetNumber<&O::SetInputDelayFrame, 1>},
            {"InputDelayType", &QueryNumber<&O::GetInputDelayType>},
            {"SetInputDelayType", &SetNumber<&O::SetInputDelayType, 1>},
            {"CheatEnable", &CheatEnable},
        });
}

} // namespace application
