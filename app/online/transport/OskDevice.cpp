#include "app/online/transport/OskDevice.h"

#include <chrono>
#include <initializer_list>
#include <thread>

#include "app/battle/profile/BattleProfile.h"
#include "app/input/InputNode.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/OskStateSet.h"
#include "app/save/CoinIndicator.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

using osk_detail::IsOneOf;

namespace {

// States the socket layer never sets but the device reads as on the way up
// (2, 3) or on the way down (5, 7).
constexpr std::int32_t kIfStateRising = 2;
constexpr std::int32_t kIfStateRisingLate = 3;
constexpr std::int32_t kIfStateFalling = 5;
constexpr std::int32_t kIfStateFallingLate = 7;

// The relay network's ping data counts as current for as long as the
// program runs.
constexpr float kPingDataMaxAgeSeconds = 1e10f;

// A side's device id as the watch compares it: the user slot that the
// side's input plays as (an input without a slot of its own, the online
// node's, asks its node); -1 without an input.
int ReadPlayerDeviceId(int side)
{
    const halde::HdRefCountablePtr<Input>& input =
        BattleProfile::GetInstance().m_PlayerState[side].game_operation.m_Input;
    if (!input) return OskDevice::kNoDeviceId;
    int id = input->GetPort();
    if (id < 0 && input->GetOwner()) id = input->GetOwner()->ResolveUserID(input->GetDeviceId(), id);
    return id;
}

// Interface states as the state machine groups them: on the way up (the
// socket layer sets only 9 of them), on the way down (only 6), and out of
// service (never registered, registered but not started, terminated).
bool IsOnTheWayUp(std::int32_t state)
{
    return IsOneOf(state, {kIfStateRising, kIfStateRisingLate, kOskIfStateStarting});
}

bool IsOnTheWayDown(std::int32_t state)
{
    return IsOneOf(state, {kIfStateFalling, kOskIfStateDown, kIfStateFallingLate});
}

bool IsOutOfService(std::int32_t state)
{
    return IsOneOf(state, {kOskIfStateNone, kOskIfStateRegistered, kOskIfStateTerminated});
}

} // namespace

OskDevice& OskDevice::GetInstance()
{
    static OskDevice instance(OskContext::GetInstance(), &Renderer::GetInstance(), true);
    return instance;
}

OskDevice::OskDevice(OskContext& context, Renderer* renderer, bool startNetworkThread) : m_Context(context)
{
    InstallPlatform();
    m_Context.GetClient().NetworkingUtils().InitRelayNetworkAccess();
    m_Context.GetClient().NetworkingUtils().CheckPingDataUpToDate(kPingDataMaxAgeSeconds);
    m_Context.SetLayerState(OskContext::kLayerStateRunning);
    oskIfInit(m_Context, &m_Interface, kOskIfKindOnlineDevice);
    m_Context.SetLogThreshold(OskContext::kLogThresholdErrors);
    if (startNetworkThread) StartNetworkThread();
    if (renderer) JoinRendererList(*renderer, Renderer::kHookEndOfFrame);
}

OskDevice::~OskDevice()
{
    DriveDown();
    TerminateInterface();
    StopNetworkThread();
    m_Context.SetLayerState(OskContext::kLayerStateDestroyed);
    LeaveRendererLists();
}

void OskDevice::InstallPlatform()
{
    OskMemoryCallbacks callbacks;
    callbacks.m_Allocate = &OskPlatform::AllocateBlock;
    callbacks.m_Reallocate = &OskPlatform::ReallocateBlock;
    callbacks.m_Free = &OskPlatform::FreeBlock;
    m_Context.SetMemoryCallbacks(callbacks);
    m_Context.RefreshLogThreshold();
}

void OskDevice::StartNetworkThread()
{
    if (!m_NetworkThread.Start(this, 0)) {
        halde::DebugLogPrintf("> OskDevice: the network thread could not be started\n");
    }
}

// --- OnlineDevice ------------------------------------------------------------------

int OskDevice::Up()
{
    const int old = m_Status;
    if (old == kStatusUp) return old;
    if (old == kStatusError) m_FlgRestart = true;
    m_Status = kStatusGoingUp;
    return old;
}

int OskDevice::Down()
{
    const int old = m_Status;
    if (old == kStatusIdle) return old;
    if (old == kStatusError) m_FlgRestart = true;
    m_Status = kStatusGoingDown;
    return old;
}

// The play account keeps no confirmation, invitation or player card on this
// platform yet: those answers are the offline ones.
void OskDevice::AccountPlayableConfirm(int userId) { OnlinePlayAccountImpl::GetInstance().PlayableConfirm(userId); }

void OskDevice::AccountConfirm(int userId) { OnlinePlayAccountImpl::GetInstance().Confirm(userId); }

int OskDevice::GetAccountStatus() const { return OnlinePlayAccountImpl::GetInstance().GetStatus(); }

// The play account counts every signed-in account as playable.
bool OskDevice::IsAccountPlayable() const { return GetAccountStatus() == kAccountOnline; }

// A device in its error state reports an internal account error when the
// account itself has none.
int OskDevice::GetAccountLastError() const
{
    const int accountError = OnlinePlayAccountImpl::GetInstance().GetLastError();
    return m_Status == kStatusError && accountError == 0 ? 1 : accountError;
}

void OskDevice::GetLocalPlayerName(std::string& name) const
{
    OnlinePlayAccountImpl::GetInstance().GetPlayerNameOrUnknown(name);
}

// Only an online account lends its play record; it is loaded on first
// request.
OnlineAccountData* OskDevice::GetLocalPlayRecord() const
{
    if (GetAccountStatus() != kAccountOnline) return nullptr;
    return OnlinePlayAccountImpl::GetInstance().GetPlayRecord();
}

// An invitation counts only for a signed-in account: a signed-out one keeps
// the lobby id it was invited to, but cannot join it.
bool OskDevice::IsInviteAccepted() const
{
    return GetAccountStatus() == kAccountOnline && OnlinePlayAccountImpl::GetInstance().IsInviteAccepted();
}

int OskDevice::GetIdleAccountInviteAccepted() const
{
    return OnlinePlayAccountImpl::GetInstance().GetIdleAccountInviteAccepted();
}

int OskDevice::GetAnyAccountInviteAccepted() const
{
    return OnlinePlayAccountImpl::GetInstance().GetAnyAccountInviteAccepted();
}

void OskDevice::ShowGamerCardUI(int userId, std::uint64_t playerId)
{
    OnlinePlayAccountImpl::GetInstance().ShowGamerCardUI(userId, playerId);
}

bool OskDevice::IsGamerCardUIShown() const { return OnlinePlayAccountImpl::GetInstance().IsGamerCardUIShown(); }

bool OskDevice::IsGuestUser() const { return OnlinePlayAccountImpl::GetInstance().IsGuestUser(); }

void OskDevice::OnPlayerInputsChanged() { CoinIndicator::GetInstance(); }

// --- State machine -------------------------------------------------------------------

void OskDevice::OnRendererEvent(int code)
{
    if (code != Renderer::kHookEndOfFrame) return;
    m_Context.RefreshLogThreshold();
    StepStateMachine();
}

void OskDevice::StepStateMachine()
{
    StepStatus();
    WatchInputs();
}

std::int32_t OskDevice::GetInterfaceState()
{
    std::lock_guard<std::mutex> lock(m_Interface.m_Lock);
    return m_Interface.m_State;
}

// One row of the table by device status and interface state. An interface
// in its error state ends every status but the error itself in the error
// status, with its error code mapped to the device's last error.
void OskDevice::StepStatus()
{
    std::int32_t state = 0;
    std::int32_t errorCode = 0;
    {
        std::lock_guard<std::mutex> lock(m_Interface.m_Lock);
        state = m_Interface.m_State;
        errorCode = m_Interface.m_ErrorCode;
    }
    if (m_Status != kStatusError && state == kOskIfStateError) {
        m_LastError = MapInterfaceError(errorCode);
        m_Status = kStatusError;
        return;
    }
    switch (m_Status) {
    case kStatusIdle: StepIdle(state); break;
    case kStatusGoingUp: StepGoingUp(state); break;
    case kStatusUp: StepUp(state); break;
    case kStatusGoingDown: StepGoingDown(state); break;
    case kStatusError: StepError(); break;
    default: break;
    }
}

void OskDevice::StepIdle(std::int32_t state)
{
    if (IsOnTheWayUp(state)) {
        m_Status = kStatusGoingUp;
    } else if (state == kOskIfStateUp) {
        m_Status = kStatusUp;
    } else if (IsOnTheWayDown(state)) {
        m_Status = kStatusGoingDown;
    }
}

// Registers, starts or raises the interface; the poll moves a started one
// up once the user is logged on.
void OskDevice::StepGoingUp(std::int32_t state)
{
    if (IsOneOf(state, {kOskIfStateNone, kOskIfStateTerminated})) {
        oskIfInit(m_Context, &m_Interface, kOskIfKindOnlineDevice);
    } else if (state == kOskIfStateRegistered) {
        oskIfStart(m_Context, &m_Interface);
    } else if (IsOneOf(state, {kIfStateRising, kOskIfStateDown})) {
        oskIfUp(m_Context, &m_Interface);
    } else if (state == kOskIfStateUp) {
        m_Status = kStatusUp;
    }
}

void OskDevice::StepUp(std::int32_t state)
{
    if (IsOutOfService(state)) {
        m_Status = kStatusIdle;
    } else if (IsOnTheWayUp(state)) {
        m_Status = kStatusGoingUp;
    } else if (IsOnTheWayDown(state)) {
        m_Status = kStatusGoingDown;
    }
}

// Lowers, then terminates the interface; one out of service is idle.
void OskDevice::StepGoingDown(std::int32_t state)
{
    if (IsOutOfService(state)) {
        m_Status = kStatusIdle;
    } else if (IsOneOf(state, {kIfStateRising, kOskIfStateDown})) {
        oskIfTerm(m_Context, &m_Interface);
    } else if (state == kOskIfStateUp) {
        oskIfDown(m_Context, &m_Interface);
    }
}

// The error status stays until Up or Down asks for a restart; the restart
// lowers the interface and goes down from there.
void OskDevice::StepError()
{
    if (!m_FlgRestart || !oskIfDown(m_Context, &m_Interface)) return;
    m_FlgRestart = false;
    m_Status = kStatusGoingDown;
}

int OskDevice::MapInterfaceError(std::int32_t errorCode) noexcept
{
    switch (errorCode) {
    case -20007:
    case -10004:
    case -10002:
    case -10001:
    case -10000: return kLastErrorInternal;
    case -20006:
    case -20005:
    case -20004:
    case -20003:
    case -20000:
    case -10003: return kLastErrorNetCondition;
    case -20002: return kLastErrorNotCable;
    case -20001: return kLastErrorBadAdapter;
    default: return kLastErrorNone;
    }
}

// The players' inputs count as changed when the scene mode changed, or when
// a player's device id is new and is not the primary user's slot.
void OskDevice::WatchInputs()
{
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    const int sceneMode = indicator.GetSceneMode();
    const int primarySlot = indicator.GetPrimaryUserId();
    const std::array<int, 2> ids{ReadPlayerDeviceId(0), ReadPlayerDeviceId(1)};
    bool changed = sceneMode != m_LastSceneMode;
    for (std::size_t side = 0; side < ids.size(); ++side) {
        if (ids[side] != primarySlot && ids[side] != m_LastDeviceIds[side]) changed = true;
    }
    if (changed) OnPlayerInputsChanged();
    m_LastSceneMode = sceneMode;
    m_LastDeviceIds = ids;
}

// --- Destruction ----------------------------------------------------------------------

// A log-off on the way down puts the device into its error status; the
// restart flag is set again each time, so the error status lowers the
// interface and the way down goes on. Whatever still holds the device back
// (an interface that never leaves its start without the poll) ends the wait
// after 2 s with one line, so the program's exit never hangs.
int OskDevice::DriveDown()
{
    if (m_Status == kStatusIdle) return 0;
    if (m_Status == kStatusError) m_FlgRestart = true;
    m_Status = kStatusGoingDown;
    for (int steps = 1;; ++steps) {
        StepStatus();
        if (m_Status == kStatusIdle) return steps;
        if (m_Status == kStatusError) m_FlgRestart = true;
        if (steps >= kDriveDownStepLimit) {
            halde::DebugLogPrintf("> OskDevice: DriveDown: the device did not go down within %d ms (status %d, "
                                  "interface state %d)\n",
                                  kDriveDownLimitMs, m_Status, static_cast<int>(GetInterfaceState()));
            return kDriveDownGaveUp;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kDriveDownIntervalMs));
    }
}

// An interface left in its error state is lowered first, since termination
// refuses that state; either way it leaves the stack's list before the
// device and its record go.
void OskDevice::TerminateInterface()
{
    if (GetInterfaceState() == kOskIfStateError) oskIfDown(m_Context, &m_Interface);
    oskIfTerm(m_Context, &m_Interface);
}

void OskDevice::StopNetworkThread()
{
    if (!m_NetworkThread.IsStarted()) return;
    m_NetworkThread.RequestStop();
    m_NetworkThread.Join();
    m_NetworkThreadExitCode = m_NetworkThread.GetExitCode();
}

// --- The network thread ------------------------------------------------------------------

int OskDevice::Run(halde::HdThread& thread)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_WakeMutex);
            m_WakeCondition.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                                     [&thread] { return thread.IsStopRequested(); });
        }
        if (thread.IsStopRequested()) return 0;
        m_PollCount.fetch_add(1, std::memory_order_acq_rel);
        oskPoll(m_Context);
    }
}

void OskDevice::OnWake(halde::HdThread& /*thread*/)
{
    std::lock_guard<std::mutex> lock(m_WakeMutex);
    m_WakeCondition.notify_all();
}

} // namespace application
