/*
 * Turns a pad control code into text. Directions have fixed names; buttons depend on the
 * controller type, which the slot-based functions fetch from the settings before handing over to
 * the type-based one that makes the choice. A type with a name set yields a key from it, and other
 * types get a numbered generic name.
 */
#include "app/input/PadButtonName.h"

#include <array>

#include "app/input/ControllerSettings.h"
#include "app/input/ControllerTypeQuery.h"

namespace application {

namespace {

constexpr int kFirstDirectionCode = 32;
constexpr int kFirstUnnamedCode = 36;
constexpr int kNamedButtonCount = 12;

// Indexed by the code less 32, so code 34 is "Left".
constexpr std::array<const char*, 4> kDirectionNames = {"Up", "Down", "Left", "Right"};

// Button-name keys by button code: X (west), A (south), B (east), Y (north),
// the shoulders, the triggers, back, start and the stick presses.
struct ButtonNameSet {
    int m_Type;
    // The position is the button code. A new set must fill all twelve places: one left out would
    // be a null pointer, which a std::string cannot be assigned from.
    std::array<const char*, kNamedButtonCount> m_Names;
};

constexpr ButtonNameSet kButtonNameSets[] = {
    {ControllerTypeQuery::kTypeSwitchProController,
     {"SWITCH_X", "SWITCH_A", "SWITCH_B", "SWITCH_Y", "SWITCH_L", "SWITCH_R", "SWITCH_ZL", "SWITCH_ZR", "SWITCH_MINUS",
      "SWITCH_PLUS", "SWITCH_L3", "SWITCH_R3"}},
    {ControllerTypeQuery::kTypePS4Controller,
     {"PS4_SQUARE", "PS4_CROSS", "PS4_CIRCLE", "PS4_TRIANGLE", "PS4_L1", "PS4_R1", "PS4_L2", "PS4_R2", "PS4_SHARE",
      "PS4_OPTION", "PS4_L3", "PS4_R3"}},
    {ControllerTypeQuery::kTypePS5Controller,
     {"PS5_SQUARE", "PS5_CROSS", "PS5_CIRCLE", "PS5_TRIANGLE", "PS5_L1", "PS5_R1", "PS5_L2", "PS5_R2", "PS5_CREATE",
      "PS5_OPTION", "PS5_L3", "PS5_R3"}},
    {ControllerTypeQuery::kTypeXboxOneController,
     {"XBOXONE_X", "XBOXONE_A", "XBOXONE_B", "XBOXONE_Y", "XBOX_LB", "XBOX_RB", "XBOX_LT", "XBOX_RT", "XBOX_VIEW",
      "XBOX_MENU", "XBOX_L3", "XBOX_R3"}},
    {ControllerTypeQuery::kTypeXbox360Controller,
     {"XBOX_X", "XBOX_A", "XBOX_B", "XBOX_Y", "XBOX_LB", "XBOX_RB", "XBOX_LT", "XBOX_RT", "XBOX_BACK", "XBOX_START",
      "XBOX_L3", "XBOX_R3"}},
};

// Null means a type without a set, which the caller turns into a generic name.
const ButtonNameSet* FindButtonNameSet(int controllerType)
{
    for (const ButtonNameSet& set : kButtonNameSets) {
        if (set.m_Type == controllerType) return &set;
    }
    return nullptr;
}

bool IsButtonCode(int code) { return code >= 0 && code < kFirstDirectionCode; }

bool IsDirectionCode(int code) { return code >= kFirstDirectionCode && code < kFirstUnnamedCode; }

} // namespace

void GetPadButtonNameForType(int controllerType, int code, std::string& out)
{
    // Directions are settled before the type is looked at, so code 33 is "Down" on any controller.
    if (IsDirectionCode(code)) {
        out = kDirectionNames[static_cast<std::size_t>(code - kFirstDirectionCode)];
        return;
    }
    if (!IsButtonCode(code)) return;
    if (const ButtonNameSet* set = FindButtonNameSet(controllerType)) {
        // A known type clears out for codes 12 to 31 and does not fall through to the generic
        // name.
        out = code < kNamedButtonCount ? set->m_Names[static_cast<std::size_t>(code)] : "";
        return;
    }
    // Codes count from 0 and the shown numbers from 1: code 4 becomes "Button 5".
    out = "Button " + std::to_string(code + 1);
}

void GetPadButtonName(ControllerSettings& settings, int padSlot, int code, std::string& out)
{
    // Only buttons ask which controller the slot holds.
    const int type = IsButtonCode(code) ? settings.GetPadControllerType(padSlot) : 0;
    // The type 0 passed for codes that are not buttons has no effect, as those are handled without
    // it.
    GetPadButtonNameForType(type, code, out);
}

void GetPadButtonName(int padSlot, int code, std::string& out)
{
    GetPadButtonName(ControllerSettings::GetInstance(), padSlot, code, out);
}

} // namespace application
