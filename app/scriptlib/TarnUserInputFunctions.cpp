/*
 * Lua bindings that answer questions about player input. Most take an action name and a held flag,
 * find an InputReader by side, by user slot or as the primary user, and let TestReader pick the
 * word to test. A second group goes below the readers to the Input and its InputNode, for raw
 * controls, last codes, connection and port. The users and their readers live in CoinIndicator,
 * and a slot without a user answers false or -1 instead of raising a Lua error.
 */
#include <array>
#include <cstdint>
#include <string_view>

#include "app/input/ControllerSettings.h"
#include "app/input/InputNode.h"
#include "app/input/InputTestAction.h"
#include "app/save/CoinIndicator.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/SideInputReaders.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {

namespace {

// The word that a test reads: this frame's action word when the action is
// to be held, the bits pressed this frame (with repeats) otherwise.
bool TestReader(const InputReader& reader, const char* action, bool held)
{
    return InputTestAction(held ? reader.m_ThisFrameOp : reader.m_RisingEdgeOp, action);
}

int IsTestModeInput(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    const char* action = LuaArguments::String(stack, 1);
    // Masking keeps the lowest bit, so whatever integer the script passes ends up as side 0 or 1:
    // 2 reads side 0, while 3 and -1 read side 1.
    const int side = LuaArguments::OptInteger(stack, 2, 0) & 1;
    const bool held = LuaArguments::Flag(stack, 3);
    return PushBoolean(stack, TestReader(SideInputReaders::GetInstance().GetSideReader(side), action, held));
}

int PrimaryUserRelease(LuaStack&)
{
    CoinIndicator::GetInstance().ReleasePrimaryUser();
    return 0;
}

int SetPrimaryUserID(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const int id = LuaArguments::OptInteger(stack, 1, 0);
    return PushNumber(stack, CoinIndicator::GetInstance().SetPrimaryUser(id));
}

int GetPrimaryUserID(LuaStack& stack) { return PushNumber(stack, CoinIndicator::GetInstance().GetPrimaryUserId()); }

// One less than the number of users, which is also the last slot AnyUserOperation visits: 3 users
// give 2, and no users give -1.
int GetNodeCount(LuaStack& stack) { return PushNumber(stack, CoinIndicator::GetInstance().GetUserCount() - 1); }

int PrimaryUserOperation(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    const char* action = LuaArguments::String(stack, 1);
    // The held flag is argument 2 here and in AnyUserOperation, because neither takes a slot. In
    // UserOperation and IsTestModeInput argument 2 is the slot or side and the flag is argument 3.
    const bool held = LuaArguments::Flag(stack, 2);
    return PushBoolean(stack, TestReader(CoinIndicator::GetInstance().GetPrimaryReader(), action, held));
}

int PrimaryUserOperationRepeatUD(LuaStack& stack)
{
    // The reader's repeat flag is passed on as it stands, so no action name or held flag is read
    // from the script.
    return PushBoolean(stack, CoinIndicator::GetInstance().GetPrimaryReader().m_RepeatUD);
}

int PrimaryUserOperationRepeatLR(LuaStack& stack)
{
    return PushBoolean(stack, CoinIndicator::GetInstance().GetPrimaryReader().m_RepeatLR);
}

int AnyUserOperation(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    const char* action = LuaArguments::String(stack, 1);
    const bool held = LuaArguments::Flag(stack, 2);
    const CoinIndicator& indicator = CoinIndicator::GetInstance();
    for (int slot = 0; slot < indicator.GetUserCount(); ++slot) {
        // Stops at the first user that matches. The reader is dereferenced without a null test,
        // which rests on GetUserReader having a reader for the slots below GetUserCount; the
        // functions that take a slot from the script do test it.
        if (TestReader(*indicator.GetUserReader(slot), action, held)) return PushBoolean(stack, true);
    }
    return PushBoolean(stack, false);
}

int UserOperation(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    const char* action = LuaArguments::String(stack, 1);
    const int slot = LuaArguments::OptInteger(stack, 2, 0);
    const bool held = LuaArguments::Flag(stack, 3);
    const InputReader* reader = CoinIndicator::GetInstance().GetUserReader(slot);
    // The script chooses the slot and it may name no user. The null test has to stay on the left,
    // where it yields false before the reader is dereferenced.
    return PushBoolean(stack, reader && TestReader(*reader, action, held));
}

int UserOperationRepeatUD(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const InputReader* reader = CoinIndicator::GetInstance().GetUserReader(LuaArguments::OptInteger(stack, 1, 0));
    return PushBoolean(stack, reader && reader->m_RepeatUD);
}

int UserOperationRepeatLR(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const InputReader* reader = CoinIndicator::GetInstance().GetUserReader(LuaArguments::OptInteger(stack, 1, 0));
    return PushBoolean(stack, reader && reader->m_RepeatLR);
}

// The raw state block of kind 1 is the 256 bytes of the device's controls:
// the index of the first one held down (its top bit set), -1 when none is.
int FirstHeldRawControl(const std::uint8_t* block)
{
    // A device without a raw block gives the same -1 as one with nothing held.
    if (!block) return -1;
    constexpr int kRawStateSize = 256;
    for (int index = 0; index < kRawStateSize; ++index) {
        // The lowest index wins when several controls are held: with 0x80 at 30 and 0x81 at 44 the
        // answer is 30. Values below 0x80 are passed over.
        if (block[index] & 0x80) return index;
    }
    return -1;
}

int GetUserOperationFromDevice(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    const int slot = LuaArguments::LenientInteger(stack, 1);
    const int kind = LuaArguments::LenientInteger(stack, 2);
    const CoinIndicator& indicator = CoinIndicator::GetInstance();
    // The reader serves here just as a test that the slot has a user; the answer itself comes from
    // the Input and its node.
    if (!indicator.GetUserReader(slot)) return PushNumber(stack, -1);
    // The counted pointer keeps the Input alive until the function returns, while the node is held
    // by a plain pointer taken from it.
    const halde::HdRefCountablePtr<Input> input = indicator.GetUserInput(slot);
    InputNode* node = input ? input->GetOwner() : nullptr;
    if (!node) return PushNumber(stack, -1);
    const int id = input->GetDeviceId();
    // Kind 1 yields the index of a control found by scanning, while other kinds yield the node's
    // last code. A -1 for kind 1 can mean no user, no input, no owner node, no block or nothing
    // held.
    if (kind == 1) return PushNumber(stack, FirstHeldRawControl(node->GetRawState(id, 1)));
    return PushNumber(stack, node->GetLastCode(id, kind));
}

int UserHasInput(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const int slot = LuaArguments::OptInteger(stack, 1, 0);
    const InputReader* reader = CoinIndicator::GetInstance().GetUserReader(slot);
    // The tests run from the outside in, since the reader and its input may both be null and the
    // next line dereferences the input.
    if (!reader || !reader->m_Input || !reader->m_Input->IsConnected()) return PushBoolean(stack, false);
    const Input& input = *reader->m_Input;
    int port = input.GetPort();
    // A negative port is not taken as final: the owning node is asked to resolve it from the
    // device id. Without an owner the negative value goes into the comparison below unchanged.
    if (port < 0 && input.GetOwner()) port = input.GetOwner()->ResolveUserID(input.GetDeviceId(), port);
    return PushBoolean(stack, port != InputRootConstants::kPortUnassigned);
}

// One row of the lookup in CheckInput: the name a script passes and the single-bit mask tested
// against the current word.
struct RawButton {
    std::string_view m_Name;
    std::uint32_t m_Bit;
};

// The cabinet's buttons by name, as bits of an Input's raw word.
constexpr std::array<RawButton, 12> kRawButtons = {{
    {"right", 0x0100},
    {"left", 0x0400},
    {"up", 0x0200},
    {"down", 0x0800},
    {"shot1", 0x0001},
    {"shot2", 0x0002},
    {"shot3", 0x0004},
    {"shot4", 0x0008},
    {"shot5", 0x0010},
    {"shot6", 0x0020},
    {"start", 0x1000},
    {"service", 0x2000},
}};

int CheckInput(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 2);
    const std::string_view button = LuaArguments::String(stack, 1);
    const int side = LuaArguments::OptInteger(stack, 2, 0) & 1;
    // The side is used as a user slot here, whereas IsTestModeInput takes its reader from
    // SideInputReaders.
    const halde::HdRefCountablePtr<Input> input = CoinIndicator::GetInstance().GetUserInput(side);
    for (const RawButton& entry : kRawButtons) {
        // The name must match exactly, including case, and the first match settles the answer. For
        // "up" the mask is 0x0200, so a word of 0x0201 gives true and 0x0400 gives false. A
        // missing input gives false, as does an unknown name after the loop.
        if (entry.m_Name == button) return PushBoolean(stack, input && (input->GetCurrentWord() & entry.m_Bit) != 0);
    }
    return PushBoolean(stack, false);
}

// The confirm rule never swaps ok and cancel.
int IsOKButtonFlip(LuaStack& stack) { return PushBoolean(stack, false); }

int GetDeviceType(LuaStack& stack)
{
    // Reads pad slot 0 whichever user is primary; the script has no argument to choose another.
    return PushNumber(stack, ControllerSettings::GetInstance().GetPadSlot(0).m_Kind);
}

} // namespace

void AppendTarnUserInputFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"IsTestModeInput", &IsTestModeInput},
                                      {"PrimaryUserRelease", &PrimaryUserRelease},
                                      {"SetPrimaryUserID", &SetPrimaryUserID},
                                      {"GetPrimaryUserID", &GetPrimaryUserID},
                                      {"GetNodeCount", &GetNodeCount},
                                      {"PrimaryUserOperation", &PrimaryUserOperation},
                                      {"PrimaryUserOperationRepeatUD", &PrimaryUserOperationRepeatUD},
                                      {"PrimaryUserOperationRepeatLR", &PrimaryUserOperationRepeatLR},
                                      {"AnyUserOperation", &AnyUserOperation},
                                      {"UserOperation", &UserOperation},
                                      {"UserOperationRepeatUD", &UserOperationRepeatUD},
                                      {"UserOperationRepeatLR", &UserOperationRepeatLR},
                                      {"GetUserOperationFromDevice", &GetUserOperationFromDevice},
                                      {"UserHasInput", &UserHasInput},
                                      {"CheckInput", &CheckInput},
                                      {"IsOKButtonFlip", &IsOKButtonFlip},
                                      {"GetDeviceType", &GetDeviceType},
                                  });
}

} // namespace application
