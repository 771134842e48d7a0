#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/command/CommandInputWord.h"
#include "app/input/InputReader.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayRecord.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"
#include "app/scene/SceneManager.h"
#include "app/ui/GFxValue.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace player_operation_detail {

constexpr int kGameStatePlaying = 1;

// The training dummy's key-record modes.
constexpr int kKeyRecord = 1;
constexpr int kKeyReplay = 2;
constexpr int kKeyReplayLoop = 3;

// The direction bits of an operation word (both bytes).
constexpr std::uint32_t kDirectionMask = 0xFFFF;
// The fifth button is held, not pressed: the key display never shows it.
constexpr std::uint32_t kReportedKeyMask = 0xFFEFFFFF;

// Transition targets during which an opponent's attack does not count as
// one in guard range.
constexpr int kTransitionTargetA = 1;
constexpr int kTransitionTargetB = 2;
// Body action categories of an attack, and of a stunned fighter.
constexpr int kAttackCategoryA = 1;
constexpr int kAttackCategoryB = 3;
constexpr int kStunCategory = 4;
// Frames over which a stunned fighter's lever changes speed its recovery.
constexpr int kStunMashFrames = 60;
constexpr double kMaxStunRecoveryRate = 4.0;

// The round index of a watched game: 0 to 4.
constexpr int kWatchRoundCount = ReplayRecord::kRoundCount;
constexpr std::uint32_t kWatchFramesPerSide = ReplayRecord::kFramesPerSide;

// Whether the frame form and the extra-frame form of spectating have logged
// that the received frames ran out; each is cleared by the next entry read.
// One per form for the whole program.
std::array<bool, 2> g_FlgWatchGameStallLogged{};

bool IsTraining() { return PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning(); }

int GetSceneMode() { return CoinIndicator::GetInstance().GetSceneMode(); }

bool IsTrialDemonstration()
{
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    return GetSceneMode() == kSceneModeTrial && ai.IsTrialSceneRunning() && ai.IsTrialDemo();
}

void PostIdle(AnimObj::WeakProxy& body)
{
    body.PostEvent(NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kIdle));
}

} // namespace player_operation_detail

using namespace player_operation_detail;

void PlayerController::UpdateOperation() { StepOperation(false); }

void PlayerController::AdvanceOperation() { StepOperation(true); }

void PlayerController::UpdateOperation_WatchGame() { StepOperation_WatchGame(false); }

void PlayerController::AdvanceOperation_WatchGame() { StepOperation_WatchGame(true); }

// The input source moves on every frame, also when its word is not used, so
// a computer player stays in step with the frames it was resumed for.
void PlayerController::StepOperation(bool extraFrame)
{
    if (m_ScriptAI) m_ScriptAI->PopInput();

    std::uint32_t word = 0;
    if (GamePause::GetInstance().m_FlgWeakPauseReply && !GetBody().IsIgnoringWeakPause()) {
        // The frame does not happen for this fighter: the held word again,
        // nothing recorded; the watch-game sender learns of the gap from
        // the count.
        word = m_AvatarOpHistory->GetWord(0);
        ++m_PausedKeyFrames;
    } else {
        word = TakeOperationWord();
        RecordOperation(word, extraFrame);
    }
    m_AvatarOpHistory->Push(word);

    if (!extraFrame) {
        BattleEnvironment& environment = PlayerPort::GetInstance().GetEnvironment();
        if ((environment.IsTrainingSceneRunning() && environment.GetGameState(m_Side) == kGameStatePlaying) ||
            IsReplayInfoSceneShown()) {
            AddKeyHistory(word);
        }
    }
    if ((word & kDirectionMask) == 0 && !IsIdleExempt() && !IsTrialDemoSide()) PostIdle(GetBody());
    UpdateGuardRange();
    UpdateStunRecoveryRate();
}

std::uint32_t PlayerController::TakeOperationWord()
{
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    const int keyRecordMode = ai.GetKeyRecordMode();
    if (IsTrainingDummy() && (keyRecordMode == kKeyReplay || keyRecordMode == kKeyReplayLoop)) {
        const std::uint32_t word = TakeKeyOperation();
        // Refilled in the frame that took the last entry, so the loop has
        // no gap frame.
        if (keyRecordMode == kKeyReplayLoop && m_KeyOperationQueue.empty() && !m_KeyOperationCopy.empty()) {
            RestoreKeyOperationQueue();
        }
        return word;
    }
    if (GetSceneMode() == kSceneModeReplay) {
        return ReplayFile::GetInstance().IsKeyRecordActive() ? TakeKeyOperation() : 0;
    }
    if (!m_FlgAI) return IsTrialDemonstration() ? 0 : GetDeviceWord();
    if (!m_ScriptAI) return 0;
    // The training dummy may be played by hand or record the player's keys.
    const std::string action = IsTraining() ? ai.GetTrainingModeOption("ACTION") : std::string();
    if ((action != "CPU" && action == "PLAYER") || keyRecordMode == kKeyRecord) return GetDeviceWord();
    return m_ScriptAI->GetInput();
}

std::uint32_t PlayerController::GetDeviceWord() const
{
    if (!m_Input) return 0;
    InputReader reader;
    reader.m_Input = m_Input;
    return MakeCommandInputWord(reader.GetActionBits());
}

// The front entry, seen from where the opponent stands now; 0 when the
// queue is empty.
std::uint32_t PlayerController::TakeKeyOperation()
{
    if (m_KeyOperationQueue.empty()) return 0;
    const KeyOperation entry = m_KeyOperationQueue.front();
    m_KeyOperationQueue.pop_front();
    return entry.GetWordFacing(IsOpponentOnLeft());
}

void PlayerController::RecordKeyOperation(std::uint32_t word)
{
    const KeyOperation entry{word, static_cast<std::uint8_t>(IsOpponentOnLeft() ? 1 : 0)};
    m_KeyOperationQueue.push_back(entry);
    m_KeyOperationCopy.push_back(entry);
}

void PlayerController::RecordOperation(std::uint32_t word, bool extraFrame)
{
    std::mutex& mutex = PlayerPort::GetInstance().GetKeyOperationMutex();
    const bool recordingDummy =
        IsTrainingDummy() && FighterAIEnvironment::GetInstance().GetKeyRecordMode() == kKeyRecord;
    const bool recording = ReplayFile::GetInstance().IsKeyRecordActive();
    const int sceneMode = GetSceneMode();

    if (!extraFrame) {
        if (recordingDummy || (recording && sceneMode != kSceneModeReplay)) {
            std::lock_guard<std::mutex> lock(mutex);
            ++m_KeyReplay_nowIndex;
            RecordKeyOperation(word);
        }
        return;
    }
    if (recordingDummy) {
        RecordKeyOperation(word);
        return;
    }
    if (!recording || sceneMode == kSceneModeReplay) return;
    if (sceneMode != kSceneModeOnline) {
        RecordKeyOperation(word);
        return;
    }
    // A rollback restored the index but not the queue: the frames simulated
    // again replace the entries recorded for them. The cut and the append
    // are one step for the watch-game sender, which reads under the lock.
    std::lock_guard<std::mutex> lock(mutex);
    if (m_KeyOperationQueue.size() > m_KeyReplay_nowIndex) {
        m_KeyOperationQueue.resize(m_KeyReplay_nowIndex);
    } else if (m_KeyOperationQueue.size() < m_KeyReplay_nowIndex) {
        halde::DebugLogPrintf("TMP : index(%d), size(%d) \n", static_cast<int>(m_KeyReplay_nowIndex),
                              static_cast<int>(m_KeyOperationQueue.size()));
    }
    ++m_KeyReplay_nowIndex;
    RecordKeyOperation(word);
}

void PlayerController::RestoreKeyOperationQueue()
{
    m_KeyOperationQueue.assign(m_KeyOperationCopy.begin(), m_KeyOperationCopy.end());
}

// Called right after the word was pushed: the frame before is word 1 of the
// history.
void PlayerController::AddKeyHistory(std::uint32_t word) const
{
    const std::uint32_t pressed = word & ~m_AvatarOpHistory->GetWord(1) & kReportedKeyMask;
    const GFxValue args[] = {GFxValue(static_cast<double>(m_Side)), GFxValue(static_cast<double>(pressed))};
    PostHudEvent("AddKeyHistory", args, 2);
}

// The input source is stepped only by the catch-up form, which brings a
// late spectator's computer players up to the watched frame.
void PlayerController::StepOperation_WatchGame(bool extraFrame)
{
    if (extraFrame && m_ScriptAI) m_ScriptAI->PopInput();

    std::uint32_t word = 0;
    if (GamePause::GetInstance().m_FlgWeakPauseReply && !GetBody().IsIgnoringWeakPause()) {
        word = m_AvatarOpHistory->GetWord(0);
    } else if (ReplayFile::GetInstance().IsKeyRecordActive()) {
        if (!ReadWatchGameWord(extraFrame, word)) return;
    }
    m_AvatarOpHistory->Push(word);

    if (extraFrame || IsReplayInfoSceneShown()) AddKeyHistory(word);
    if ((word & kDirectionMask) == 0 && (extraFrame || !IsIdleExempt())) PostIdle(GetBody());
    UpdateGuardRange();
    UpdateStunRecoveryRate();
}

// The watched game's entry of this frame; false when the round is not one
// of the record's, which ends the fighter's step.
bool PlayerController::ReadWatchGameWord(bool extraFrame, std::uint32_t& word)
{
    const int round = PlayerPort::GetInstance().GetEnvironment().GetRound() - 1;
    if (round < 0 || round >= kWatchRoundCount) {
        halde::DebugLogPrintf("[Check_Round_Safety] UpdateOperation_WatchGame failed. round(%d)", round);
        return false;
    }
    const OnlineMatching& online = GetOnlineMatching();
    const int limit =
        online.IsWatchGameStart() ? online.GetWatchGameConfirmFrame(round) : static_cast<int>(kWatchFramesPerSide);
    // A peer may report more frames than a side's entries hold; reading
    // past them would read the other side's or the next round's.
    const std::uint32_t readable = std::min(static_cast<std::uint32_t>(std::max(limit, 0)), kWatchFramesPerSide);

    bool& logged = g_FlgWatchGameStallLogged[extraFrame ? 1 : 0];
    if (m_KeyReplay_nowIndex < readable) {
        logged = false;
        ReplayFile& replay = ReplayFile::GetInstance();
        KeyOperation entry;
        {
            std::lock_guard<std::mutex> lock(replay.GetRecordMutex());
            if (const ReplayRecord* record = replay.GetRecord()) {
                record->ReadKeyOperation(round, m_Side, static_cast<int>(m_KeyReplay_nowIndex), entry);
            }
        }
        word = entry.GetWordFacing(IsOpponentOnLeft());
        ++m_KeyReplay_nowIndex;
        return true;
    }
    // The frame has not arrived: the fighter stands, and reads the same
    // index again next frame.
    word = 0;
    if (!logged) {
        logged = true;
        const int index = static_cast<int>(m_KeyReplay_nowIndex);
        if (!extraFrame) {
            halde::DebugLogPrintf("> GGPO : index:%4u, size:%4u }\n", m_KeyReplay_nowIndex,
                                  static_cast<unsigned>(m_KeyOperationQueue.size()));
        }
        halde::DebugLogPrintf(extraFrame ? "*!*! KeyOP Advance nowRound(%d), frameNum(%d), nowIndex(%d), lastFrame(%d)"
                                         : "*!*! KeyOP nowRound(%d), frameNum(%d), nowIndex(%d), lastFrame(%d)",
                              round, limit, index, online.GetWatchGameLastFrame(round));
    }
    return true;
}

// A training dummy told to dash or to wait for a selected action keeps the
// action it is in.
bool PlayerController::IsIdleExempt() const
{
    if (!IsTrainingDummy()) return false;
    FighterAIEnvironment& ai = FighterAIEnvironment::GetInstance();
    const std::string action = ai.GetTrainingModeOption("ACTION");
    if (action != "CPU" && action == "DASH" && ai.GetKeyRecordMode() == 0) return true;
    return action != "CPU" && ai.IsSelectAction();
}

// A human side during a trial demonstration keeps the action the
// demonstration gives it.
bool PlayerController::IsTrialDemoSide() const { return !m_FlgAI && IsTrialDemonstration(); }

// An opponent's attack near enough to guard against; PostUpdate clears the
// flag after the guard decision.
void PlayerController::UpdateGuardRange()
{
    PlayerController& opponent = GetOpponent();
    AnimObj::WeakProxy& body = opponent.GetBody();
    if (body.IsTransitionChanged()) {
        const int target = body.GetCurrentTransition();
        if (target == kTransitionTargetA || target == kTransitionTargetB) return;
    }
    const int category = body.GetCategory();
    if ((category != kAttackCategoryA && category != kAttackCategoryB) || body.IsStealthAction()) return;
    const float distance = std::fabs(opponent.m_PositionOnNewFrame.GetX() - m_PositionOnNewFrame.GetX());
    if (distance < FighterParams::GetInstance().m_DistanceGuardAction) m_FlgGuardRangeAttackDetected = true;
}

// A stunned fighter recovers faster the more its lever changes direction:
// 1 + changes / 10, at most 4.
void PlayerController::UpdateStunRecoveryRate()
{
    AnimObj::WeakProxy& body = GetBody();
    float rate = 1.0f;
    if (body.GetCategory() == kStunCategory && m_FlgStunFrame) {
        const int changes = m_AvatarOpHistory->CountChanges(kStunMashFrames);
        rate = static_cast<float>(std::min(kMaxStunRecoveryRate, 1.0 + changes / 10.0));
    }
    body.SetActionStepRate(rate);
}

} // namespace application
