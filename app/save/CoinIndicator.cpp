#include "app/save/CoinIndicator.h"

#include "app/core/PauseState.h"
#include "app/input/InputNode.h"
#include "app/input/InputRoot.h"

namespace application {

namespace {

// Raw buttons with which a press on the title screen signs the players in:
// start, the keyboard's Enter and the confirm button (the first kick).
constexpr std::uint32_t kRawJoinButtons = 0x1000 | InputRootConstants::kRawEnter | 0x1;

// Reads a new Input (or none) from its current action bits, with nothing
// pressed, nothing repeating and no recorded match watched.
void Restart(InputReader& reader, halde::HdRefCountablePtr<Input> input)
{
    reader.Bind(std::move(input));
    reader.m_FlgWatchGameInput = false;
    reader.m_WatchGameFrame = 0;
}

} // namespace

CoinIndicator& CoinIndicator::GetInstance()
{
    static CoinIndicator instance;
    return instance;
}

CoinIndicator::CoinIndicator() : CoinIndicator(InputRoot::GetInstance()) {}

CoinIndicator::CoinIndicator(InputRoot& root) : InputHook(root), m_Root(root) {}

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

bool CoinIndicator::AutoGameStart(int /*side*/) { return false; }

bool CoinIndicator::ArcadeGameStart(int /*side*/, int /*slot*/) { return false; }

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
}

// On the title screen, before anyone leads the menus, a press of start,
// Enter or confirm on any user's device makes user 0 the primary user: the
// cabinet's first player leads whoever pressed.
void CoinIndicator::CheckJoin()
{
    if (m_PrimaryUserId >= 0 || m_SceneMode != kSceneModeTitle) return;
    for (const InputReader& user : m_Users) {
        if (!user.m_Input) continue;
        const std::uint32_t pressed = user.m_Input->GetCurrentWord() & ~user.m_Input->GetPreviousWord();
        if (pressed & kRawJoinButtons) {
            SetPrimaryUser(0);
            return;
        }
    }
}

void CoinIndicator::OnInputFrame(InputRoot& root)
{
    const bool paused = PauseState::Get().IsPaused();
    if (!(m_DisplayFlags & kFlagSetUp)) {
        SetUp(root);
    } else {
        SetDisplayFlag(kFlagRebuildCreditTexts, false);
        if (!paused) {
            CheckJoin();
            SetDisplayFlag(kFlagPleaseWait, m_PleaseWaitFrames != 0);
            if (m_PleaseWaitFrames != 0) --m_PleaseWaitFrames;
        }
        if (!paused) m_FrameCounter = (m_FrameCounter + 1) % kBlinkFrames;
    }
    m_PrimaryReader.Update();
    for (InputReader& user : m_Users) user.Update();
}

} // namespace application
