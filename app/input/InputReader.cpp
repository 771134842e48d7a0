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
    if (held == 0) {
        counter = 0;
        return;
    }
    if (counter == 0) {
        counter = InputReader::kRepeatDelay;
        return;
    }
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
    for (int slot = 0; slot < C::kBindingCount; ++slot) {
        if (raw & C::kBindingRawBits[slot]) m |= C::kBindingActionBits[slot];
    }

    // One of the two kicks alone confirms or cancels.
    const std::uint32_t attacks = m & C::kActionAttackMask;
    if (attacks == C::kActionBattleHk) m |= C::kActionCancel;
    if (attacks == C::kActionBattleLk) m |= C::kActionOk;

    // Enter and Escape serve player 1's keyboard only. An Input whose node
    // has died cannot say what device it was, so it gets neither.
    if (InputNode* node = m_Input->GetOwner()) {
        const int id = m_Input->GetDeviceId();
        const int port = m_Input->GetPort();
        const bool playerOne = port == 0 || (port < 0 && node->ResolvePort(id, port) == 0);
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

void InputReader::Update()
{
    const auto clearRepeats = [this](bool counters) {
        m_Pressed = 0;
        m_FlgUpDownRepeated = false;
        m_FlgLeftRightRepeated = false;
        if (counters) {
            m_UpDownCounter = 0;
            m_LeftRightCounter = 0;
        }
    };

    OnlineInputState& online = OnlineInputState::GetInstance();
    if (m_Input && IsSyncPort(m_Input->GetPort())) {
        if (m_FlgWatchMode) {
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
    } else if (m_Input && m_FlgWatchMode) {
        return;
    }

    const std::uint32_t previous = m_Current;
    if (m_FlgWatchMode && m_Input) {
        const int player = m_Input->GetPort() == C::kPortSyncPlayer0 ? 0 : 1;
        m_Current = online.GetWatchInput(player, m_WatchFrame);
    } else {
        m_Current = GetActionBits();
    }
    m_Pressed = m_Current & ~previous;
    m_FlgUpDownRepeated = false;
    m_FlgLeftRightRepeated = false;

    StepRepeat(m_Current & C::kActionUpDown, m_UpDownCounter, m_FlgUpDownRepeated, m_Pressed);
    StepRepeat(m_Current & C::kActionLeftRight, m_LeftRightCounter, m_FlgLeftRightRepeated, m_Pressed);
}

} // namespace application
