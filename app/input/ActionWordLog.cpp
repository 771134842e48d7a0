/*
 * Follows the two local players' action words frame by frame and logs a word when it differs from
 * the one logged before. Each player has a reader, which turns the device input into the word, and
 * a remembered word to compare with.
 */
#include "app/input/ActionWordLog.h"

#include "app/input/InputRoot.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"

namespace application {

namespace {

// By bit, from bit 0; empty for the bits without a name.
constexpr const char* kBitNames[32] = {
    "right",  "up",     "left",       "down",         "battle_lp",  "battle_lk",  "battle_hp",       "battle_hk",
    "battle_order_a", "battle_order_b", "battle_order_c", "", "ok", "cancel", "skip", "start",
    "",       "",       "shift_up",   "shift_down",   "x",          "y",          "a",               "b",
    "select", "key_record", "key_replay", "key_replay_loop", "L2", "R2",         "L3",              "R3",
};

const char* GetDeviceKindName(int kind)
{
    switch (kind) {
    case InputRootConstants::kDeviceKindKeyboard: return "keyboard";
    case InputRootConstants::kDeviceKindDirectInputPad: return "dinput-pad";
    case InputRootConstants::kDeviceKindXInputPad: return "xinput-pad";
    default: return "none";
    }
}

} // namespace

std::string ActionWordLog::DescribeActionWord(std::uint32_t word)
{
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        // Bits without a name are left out of the text, but the hexadecimal word in the log line
        // still shows them. 0x00401000 has bits 12 and 22 set and gives "ok a".
        if (!(word & (1u << bit)) || kBitNames[bit][0] == '\0') continue;
        if (!text.empty()) text += ' ';
        text += kBitNames[bit];
    }
    return text;
}

void ActionWordLog::OnInputFrame(InputRoot& root)
{
    for (int player = 0; player < kPlayerCount; ++player) {
        InputReader& reader = m_Readers[static_cast<std::size_t>(player)];
        // Asked for again on each frame until the root has an input for this player, then kept.
        if (!reader.m_Input) reader.m_Input = root.GetInput(player);
        if (!reader.m_Input) continue;
        reader.Update();
        std::uint32_t& last = m_Words[static_cast<std::size_t>(player)];
        // The remembered words start at zero, so an idle player logs nothing at first.
        if (reader.m_ThisFrameOp == last) continue;
        last = reader.m_ThisFrameOp;
        const std::string names = DescribeActionWord(last);
        halde::DebugLogPrintfCategory("> Input: player %d %s %08x%s%s\n", halde::kLogCategoryInput, player + 1,
                                      GetDeviceKindName(reader.m_Input->GetDeviceKind()), last,
                                      names.empty() ? "" : " ", names.c_str());
    }
}

} // namespace application
