#include "app/save/CoinIndicator.h"

#include "app/core/PauseState.h"
#include "app/input/InputNode.h"
#include "app/input/InputRoot.h"
#include "app/save/BookKeeping.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

// Raw buttons with which a press on the title screen signs the players in:
// start, the keyboard's Enter and the confirm button (the first kick).
constexpr std::uint32_t kRawJoinButtons = 0x1000 | InputRootConstants::kRawEnter | 0x1;
// The raw start button, held to join an arcade game that waits for a side.
constexpr std::uint32_t kRawStart = 0x1000;
// User slots that may join an arcade game.
constexpr int kJoinSlotCount = 4;

constexpr int kGameStatePlaying = 1;
constexpr int kGameStateContinue = 2;
constexpr int kGameStateGameOver = 3;

constexpr int kSceneModeArcade = 4;
constexpr int kSceneModePractice = 7;
constexpr int kSceneModeOnline = 8;
constexpr int kSceneModeReplay = 9;
constexpr int kSceneModeTimeAttack = 13;
constexpr int kSceneModeSurvival = 14;
constexpr int kSceneModeOnlineArcade = 21;
constexpr int kSceneModeOnlinePractice = 22;

// AI key-recording states that play the recording back.
constexpr int kKeyReplayOnce = 2;
constexpr int kKeyReplayLoop = 3;

constexpr const char* kCoinSound = "se_coin_in";

// Reads a new Input (or none) from its current action bits, with nothing
// pressed, nothing repeating and no recorded match watched.
void Restart(InputReader& reader, halde::HdRefCountablePtr<Input> input)
{
    reader.Bind(std::move(input));
    reader.m_FlgWatchGameInput = false;
    reader.m_WatchGameFrame = 0;
}

bool IsSide(int side) noexcept { return side == 0 || side == 1; }

// Free play and rally mode both start games without credits.
bool IsFreeToPlay()
{
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    return settings.IsFreePlay() || settings.IsRarryMode();
}

} // namespace

CoinIndicator& CoinIndicator::GetInstance()
{
    static CoinIndicator instance;
    return instance;
}

CoinIndicator::CoinIndicator() : CoinIndicator(InputRoot::GetInstance()) {}

CoinIndicator::CoinIndicator(InputRoot& root)
    : InputHook(root), m_Root(root), m_Sound(CoinIndicatorEnvironment::GetCurrent().CreateSoundObject())
{
}

CoinIndicator::CoinIndicator(InputRoot& root, CoinIndicatorEnvironment& environment)
    : InputHook(root), m_Root(root), m_Environment(&environment), m_Sound(environment.CreateSoundObject())
{
}

// The primary reader, the sound object, the overlay texts, the credit texts
// and the users go in that order; the hook leaves its root last.
CoinIndicator::~CoinIndicator()
{
    Restart(m_PrimaryReader, nullptr);
    m_Sound.reset();
    m_DemonstrationText.reset();
    m_PressStartText.reset();
    for (SideRecord& side : m_Sides) side.m_CreditText.reset();
    m_Users.clear();
}

CoinIndicatorEnvironment& CoinIndicator::Environment() const
{
    return m_Environment ? *m_Environment : CoinIndicatorEnvironment::GetCurrent();
}

int CoinIndicator::FindSceneModeId(std::string_view name) noexcept
{
    for (const SceneModeEntry& entry : kSceneModes) {
        if (entry.m_Name == name) return entry.m_Id;
    }
    return -1;
}

void CoinIndicator::AddUser(halde::HdRefCountablePtr<Input> input)
{
    InputReader& reader = m_Users.emplace_back();
    Restart(reader, std::move(input));
}

const InputReader* CoinIndicator::GetUserReader(int slot) const noexcept
{
    if (slot < 0 || slot >= GetUserCount()) return nullptr;
    return &m_Users[static_cast<std::size_t>(slot)];
}

halde::HdRefCountablePtr<Input> CoinIndicator::GetUserInput(int slot) const
{
    if (slot < 0) return m_Root.GetInput(slot);
    const InputReader* reader = GetUserReader(slot);
    return reader ? reader->m_Input : nullptr;
}

int CoinIndicator::SetPrimaryUser(int slot)
{
    if (slot >= 0 && slot < GetUserCount()) {
        m_PrimaryUserId = slot;
        Restart(m_PrimaryReader, GetUserInput(slot));
    }
    return m_PrimaryUserId;
}

void CoinIndicator::ReleasePrimaryUser()
{
    m_PrimaryUserId = -1;
    Restart(m_PrimaryReader, m_Root.GetInput(InputRootConstants::kPortUnassigned));
}

int CoinIndicator::GetPlayerCoin(int side) const
{
    const halde::HdRefCountablePtr<Input> input = side >= 0 ? GetUserInput(side) : nullptr;
    InputNode* node = input ? input->GetOwner() : nullptr;
    return node ? node->GetCoinCount(input->GetDeviceId()) : 0;
}

int CoinIndicator::GetPlayerCredit(int side) const
{
    const halde::HdRefCountablePtr<Input> input = side >= 0 ? GetUserInput(side) : nullptr;
    InputNode* node = input ? input->GetOwner() : nullptr;
    return node ? node->GetCreditCount(input->GetDeviceId()) : 0;
}

bool CoinIndicator::IsPleaseWaitActive() const noexcept
{
    return (m_DisplayFlags & kFlagPleaseWait) != 0 || m_PleaseWaitFrames != 0;
}

// A playing side shows its mode's indication; a side waiting to continue
// tests its coins before its credits, a side not playing its credits first.
int CoinIndicator::GetSideState(int side) const
{
    CoinIndicatorEnvironment& environment = Environment();
    const int own = side & 1;
    switch (environment.GetGameState(own)) {
    case kGameStatePlaying:
        switch (m_SceneMode) {
        case kSceneModePractice:
        case kSceneModeOnlinePractice: {
            if (own == 1) return kStateNone;
            const int keyRecord = environment.GetKeyRecordMode();
            return keyRecord == kKeyReplayOnce || keyRecord == kKeyReplayLoop ? kStatePlayingBack : kStateRecording;
        }
        case kSceneModeReplay: return kStateReplay;
        case kSceneModeTimeAttack: return kStateTimeAttack;
        case kSceneModeSurvival: return kStateSurvival;
        default: break;
        }
        if (environment.GetGameState(1 - own) != kGameStatePlaying) return kStateScore;
        return environment.GetChallengerSide() == own ? kStateChallenger : kStateChampion;
    case kGameStateContinue:
        if (IsFreeToPlay()) return kStateFreePlay;
        if (GetPlayerCoin(own) != 0) return kStateCoins;
        return GetPlayerCredit(own) != 0 ? kStateCredit : kStateNoCredit;
    case kGameStateGameOver: return kStateGameOver;
    default: break;
    }
    if (m_SceneMode == kSceneModePractice || m_SceneMode == kSceneModeTimeAttack ||
        m_SceneMode == kSceneModeSurvival) {
        return kStateNone;
    }
    if (IsPleaseWaitActive()) return kStatePleaseWait;
    if (IsFreeToPlay()) return kStateFreePlay;
    if (GetPlayerCredit(own) != 0) return kStateCredit;
    return GetPlayerCoin(own) != 0 ? kStateCoins : kStateNoCredit;
}

bool CoinIndicator::AutoGameStart(int side) { return IsSide(side) && StartGame(side, GetUserInput(side)); }

bool CoinIndicator::ArcadeGameStart(int side, int slot) { return IsSide(side) && StartGame(side, GetUserInput(slot)); }

bool CoinIndicator::StartGame(int side, const halde::HdRefCountablePtr<Input>& input)
{
    if (!input) return false;
    SideRecord& record = m_Sides[static_cast<std::size_t>(side)];
    if (record.m_State > kStateGameOver || record.m_State == kStatePleaseWait) return false;
    if (record.m_State == kStateGameOver && IsPleaseWaitActive()) return false;
    CoinIndicatorEnvironment& environment = Environment();
    environment.SetGameState(side, kGameStatePlaying);
    if (environment.GetGameState(side) != kGameStatePlaying) return false;
    if (InputNode* node = input->GetOwner()) node->ConsumeCredit(input->GetDeviceId());
    BookKeeping::GetInstance().AddPlayCount(side);
    record.m_State = GetSideState(side);
    SetDisplayFlag(kFlagRebuildCreditTexts, true);
    return true;
}

void CoinIndicator::OnCoinIn(InputRoot& /*root*/, int side, int coinSlot, int count)
{
    if (m_Sound) m_Sound->PostEvent(kCoinSound);
    if (IsSide(side) && count > 0) {
        BookKeeping::GetInstance().AddCoinIn(side, coinSlot, static_cast<std::uint32_t>(count));
    }
}

void CoinIndicator::OnServiceCoin(InputRoot& /*root*/, int /*value*/)
{
    if (m_Sound) m_Sound->PostEvent(kCoinSound);
    BookKeeping::GetInstance().AddService(1);
}

void CoinIndicator::SetDisplayFlag(std::uint8_t bit, bool on) noexcept
{
    m_DisplayFlags = static_cast<std::uint8_t>(on ? (m_DisplayFlags | bit) : (m_DisplayFlags & ~bit));
}

// The users are the Inputs of ports 0 and 1 as they are now; a port without
// an Input adds no user.
void CoinIndicator::SetUp(InputRoot& root)
{
    m_Users.clear();
    for (int port = 0; port < kSideCount; ++port) {
        if (halde::HdRefCountablePtr<Input> input = root.GetInput(port)) AddUser(std::move(input));
    }
    SetDisplayFlag(kFlagSetUp, true);
    BuildCreditTexts();
}

void CoinIndicator::CheckJoin()
{
    if (m_PrimaryUserId < 0) {
        CheckTitleJoin();
    } else if (!m_FlgPauseMenu) {
        CheckArcadeJoin();
    }
}

// On the title screen, before anyone leads the menus, a press of start,
// Enter or confirm on any user's device makes user 0 the primary user: the
// cabinet's first player leads whoever pressed.
void CoinIndicator::CheckTitleJoin()
{
    if (m_SceneMode != kSceneModeTitle) return;
    for (const InputReader& user : m_Users) {
        if (!user.m_Input) continue;
        const std::uint32_t pressed = user.m_Input->GetCurrentWord() & ~user.m_Input->GetPreviousWord();
        if (pressed & kRawJoinButtons) {
            SetPrimaryUser(0);
            return;
        }
    }
}

// In the arcade and online rooms a side that waits for a player starts when
// the user its Input belongs to holds start.
void CoinIndicator::CheckArcadeJoin()
{
    if (m_SceneMode != kSceneModeArcade && m_SceneMode != kSceneModeOnline && m_SceneMode != kSceneModeOnlineArcade) {
        return;
    }
    CoinIndicatorEnvironment& environment = Environment();
    for (int side = 0; side < kSideCount; ++side) {
        const halde::HdRefCountablePtr<Input> sideInput = environment.GetSideInput(side);
        if (!sideInput) continue;
        int slot = sideInput->GetPort();
        if (slot < 0 && sideInput->GetOwner()) slot = sideInput->GetOwner()->ResolveUserID(sideInput->GetDeviceId(), slot);
        if (slot < 0 || slot >= kJoinSlotCount || slot >= GetUserCount()) continue;
        const halde::HdRefCountablePtr<Input> userInput = GetUserInput(slot);
        if (!userInput || (userInput->GetCurrentWord() & kRawStart) == 0) continue;
        if (environment.GetGameState(side) == kGameStateContinue) ArcadeGameStart(side, slot);
    }
}

// Both sides' states; each enabled side sends its text while the credit
// display is on. While neither side shows more than coins and the slots are
// shared, side 0's text stands for both.
void CoinIndicator::UpdateSideStates()
{
    const bool separateSlots = OwnerSetting::GetInstance().IsSeparateCoinSlot();
    for (int side = 0; side < kSideCount; ++side) {
        SideRecord& record = m_Sides[static_cast<std::size_t>(side)];
        record.m_State = GetSideState(side);
        if (record.m_FlgEnabled && m_FlgCreditDisplay) {
            const bool anyPlaying = m_Sides[0].m_State > kStateCoins || m_Sides[1].m_State > kStateCoins;
            ShowSideState(anyPlaying || separateSlots ? side : 0);
        } else if (record.m_CreditText) {
            record.m_CreditText->SetText({});
        }
    }
}

// The overlay texts show for the last 59 frames of each 120-frame cycle;
// the cycle stands still while the game is paused.
void CoinIndicator::Blink()
{
    const bool shown = m_FrameCounter > kBlinkHiddenLast;
    constexpr std::uint32_t kAlpha = 0xFF000000u;
    if (m_DemonstrationText) m_DemonstrationText->SetColor(shown ? kDemonstrationColor : kDemonstrationColor & ~kAlpha);
    if (m_PressStartText) m_PressStartText->SetColor(shown ? kPressStartColor : kPressStartColor & ~kAlpha);
}

void CoinIndicator::OnInputFrame(InputRoot& root)
{
    const bool paused = PauseState::Get().IsPaused();
    if (!(m_DisplayFlags & kFlagSetUp)) {
        // The credit texts need the drawer; until it is ready nobody signs in.
        if (Environment().IsTextDrawerReady()) SetUp(root);
    } else {
        if (m_DisplayFlags & kFlagRebuildCreditTexts) {
            BuildCreditTexts();
            SetDisplayFlag(kFlagRebuildCreditTexts, false);
        }
        if (!paused) {
            CheckJoin();
            SetDisplayFlag(kFlagPleaseWait, m_PleaseWaitFrames != 0);
            if (m_PleaseWaitFrames != 0) --m_PleaseWaitFrames;
        }
        UpdateSideStates();
        Blink();
        if (!paused) m_FrameCounter = (m_FrameCounter + 1) % kBlinkFrames;
    }
    m_PrimaryReader.Update();
    for (InputReader& user : m_Users) user.Update();
}

} // namespace application
