/*
 * Turns an Input's raw word, or the recorded word of a watched match, into an action word. Update
 * first decides whether the frame counts, then takes the new word, finds the risen bits by
 * comparing it with the last one, and lets the direction repeats add to them. The last word
 * survives skipped frames and is set by Bind, so a button held across either does not rise again.
 * The Input's node has to be updated first, since its word is read as it stands.
 */
#include "app/input/InputReader.h"

#include "app/input/InputNode.h"
#include "app/input/InputRootConstants.h"
#include "app/input/OnlineInputState.h"

namespace application {

namespace {

using C = InputRootConstants;

bool IsSyncPort(int port) { return port == C::kPortSyncPlayer0 || port == C::kPortSyncPlayer1; }

// One direction pair's auto-repeat: the counter starts at the delay on the
// first held frame and repeats each time it runs out.
void StepRepeat(std::uint32_t held, int& counter, bool& repeated, std::uint32_t& pressed)
{
    // Releasing both directions of the pair restarts the full delay for the next press; going from
    // one to the other without a released frame keeps the count.
    if (held == 0) {
        counter = 0;
        return;
    }
    if (counter == 0) {
        counter = InputReader::kRepeatDelay;
        return;
    }
    // With the press on frame 0 the counter is 16; frame 16 brings it to 0, reports the direction
    // again and loads 4, so further repeats fall on frames 20 and 24.
    if (--counter == 0) {
        counter = InputReader::kRepeatInterval;
        pressed |= held;
        repeated = true;
    }
}

} // namespace

std::uint32_t InputReader::GetActionBits() const
{
    if (!m_Input) return 0;
    const std::uint32_t raw = m_Input->GetCurrentWord();
    std::uint32_t m = 0;
    // The two tables run in parallel by binding slot, so an entry changed in one needs its partner
    // in the other.
    for (int slot = 0; slot < C::kBindingCount; ++slot) {
        if (raw & C::kBindingRawBits[slot]) m |= C::kBindingActionBits[slot];
    }

    // One of the two kicks alone confirms or cancels.
    const std::uint32_t attacks = m & C::kActionAttackMask;
    // Equality, not a bit test: with a second attack held, attacks has two bits and neither line
    // matches.
    if (attacks == C::kActionBattleHk) m |= C::kActionCancel;
    if (attacks == C::kActionBattleLk) m |= C::kActionOk;

    // Enter and Escape serve player 1's keyboard only. An Input whose node
    // has died cannot say what device it was, so it gets neither.
    if (InputNode* node = m_Input->GetOwner()) {
        const int id = m_Input->GetDeviceId();
        const int port = m_Input->GetPort();
        // A local node resolves a negative port to itself, so an Input without a player port does
        // not pass as player 1 there.
        const bool playerOne = port == 0 || (port < 0 && node->ResolveUserID(id, port) == 0);
        if (playerOne && node->GetDeviceKind(id) == C::kDeviceKindKeyboard) {
            if (raw & C::kRawEnter) m |= C::kActionA | C::kActionOk;
            if (raw & C::kRawEscape) m |= C::kActionB | C::kActionCancel;
        }
    }

    // The face buttons follow the single attack buttons' raw bits.
    if (raw & C::kBindingRawBits[C::kBindingLightPunch]) m |= C::kActionX;
    if (raw & C::kBindingRawBits[C::kBindingHeavyPunch]) m |= C::kActionY;
    if (raw & C::kBindingRawBits[C::kBindingHeavyKick]) m |= C::kActionA;
    if (raw & C::kBindingRawBits[C::kBindingLightKick]) m |= C::kActionB;

    // The order buttons: one of the first three attacks alone.
    if (attacks == C::kActionBattleLp) m |= C::kActionOrderA;
    if (attacks == C::kActionBattleLk) m |= C::kActionOrderB;
    if (attacks == C::kActionBattleHp) m |= C::kActionOrderC;

    if (m & C::kActionStart) m |= C::kActionSkip | C::kActionStartExtra;

    if (raw & C::kBindingRawBits[C::kBindingPunchesBoth]) m |= C::kActionShiftDown;
    if (raw & C::kBindingRawBits[C::kBindingPunchKickLight]) m |= C::kActionShiftUp;
    if (raw & C::kBindingRawBits[C::kBindingKicksBoth]) m |= C::kActionL2;
    if (raw & C::kBindingRawBits[C::kBindingPunchKickHeavy]) m |= C::kActionR2;
    if (raw & 0x4000) m |= C::kActionL3;
    if (raw & 0x8000) m |= C::kActionR3;
    return m;
}

void InputReader::Bind(halde::HdRefCountablePtr<Input> input)
{
    m_Input = std::move(input);
    // Taking the word now keeps a button already held at binding from rising in the next Update.
    m_ThisFrameOp = GetActionBits();
    ForgetRepeats();
}

void InputReader::ForgetRepeats() noexcept
{
    m_RisingEdgeOp = 0;
    m_RepeatCounterUD = 0;
    m_RepeatCounterLR = 0;
    m_RepeatUD = false;
    m_RepeatLR = false;
}

void InputReader::Update()
{
    const auto clearRepeats = [this](bool counters) {
        m_RisingEdgeOp = 0;
        m_RepeatUD = false;
        m_RepeatLR = false;
        if (counters) {
            m_RepeatCounterUD = 0;
            m_RepeatCounterLR = 0;
        }
    };

    OnlineInputState& online = OnlineInputState::GetInstance();
    if (m_Input && IsSyncPort(m_Input->GetPort())) {
        if (m_FlgWatchGameInput) {
            if (online.IsWatchInputBlocked()) {
                clearRepeats(true);
                return;
            }
        } else {
            if (!(online.IsInOnlineRoom() && online.IsGameSyncRunning())) {
                clearRepeats(true);
                return;
            }
            // A waiting frame keeps the word and the repeat counters.
            if (online.IsSyncWaitFrame()) {
                clearRepeats(false);
                return;
            }
        }
    } else if (m_Input && m_FlgWatchGameInput) {
        // Watched matches are read for the synchronised ports; on another port the reader's state
        // stays as it was.
        return;
    }

    const std::uint32_t previous = m_ThisFrameOp;
    if (m_FlgWatchGameInput && m_Input) {
        // The checks above let a watching reader with an Input get here on a synchronised port
        // alone, so a port that is not player 0's is player 1's.
        const int player = m_Input->GetPort() == C::kPortSyncPlayer0 ? 0 : 1;
        m_ThisFrameOp = online.GetWatchGameInput(player, m_WatchGameFrame);
    } else {
        m_ThisFrameOp = GetActionBits();
    }
    m_RisingEdgeOp = m_ThisFrameOp & ~previous;
    m_RepeatUD = false;
    m_RepeatLR = false;

    // Runs after the risen bits are set, because a repeat is added to them. The pairs count apart:
    // adding left while up is held starts a delay of its own.
    StepRepeat(m_ThisFrameOp & C::kActionUpDown, m_RepeatCounterUD, m_RepeatUD, m_RisingEdgeOp);
    StepRepeat(m_ThisFrameOp & C::kActionLeftRight, m_RepeatCounterLR, m_RepeatLR, m_RisingEdgeOp);
}

} // namespace application
