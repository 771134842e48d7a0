/*
 * Ties a rollback session to the input root for as long as the object lives. Construction puts a
 * synchronised node in the root with this object as its source; through that link the local word
 * goes into the session by StepFrame and the agreed words come out by GetSyncWords. The remaining
 * queries are passed on to the session or the user settings, and destruction undoes the link.
 */
#include "app/online/rollback/OnlineMatchingBase.h"

#include <algorithm>
#include <cmath>

#include "app/input/InputRoot.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/PlatformNotify.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"

namespace application {

int OnlineMatchingBase::GetConnectionLevel(int roundTripMs) noexcept
{
    // The round trip in frames at 59.94 a second, rounded up; single
    // precision, so that the boundaries fall where the indicator's always did.
    constexpr float kFramesPerMs = 0.05994f;
    // A round trip of 100 ms is 5.994 frames, rounded up to 6; the first limit that reaches it is
    // 9, so the level is 2. At 151 ms it is 10 frames, beyond each limit, which gives 3.
    const float frames = std::ceil(static_cast<float>(roundTripMs) * kFramesPerMs);
    const int delayFrames = std::max(static_cast<int>(frames), 2);
    for (std::size_t level = 0; level < kConnectionLevelFrames.size(); ++level) {
        if (kConnectionLevelFrames[level] >= delayFrames) return static_cast<int>(level);
    }
    return static_cast<int>(kConnectionLevelFrames.size());
}

OnlineMatchingBase::OnlineMatchingBase() : OnlineMatchingBase(TitleGgpoMatch::GetInstance(), InputRoot::GetInstance())
{
}

// The previous node is read in the initialiser list, before Install in the body replaces it.
OnlineMatchingBase::OnlineMatchingBase(TitleGgpoMatch& session, InputRoot& root)
    : m_Session(&session), m_Root(&root), m_PreviousNode(root.GetCustomInputNode())
{
    PlatformNotify::GetInstance().AddListener(kNotifyListenerList, *this);
    m_Node = SyncInputNode::Install(root);
    m_Node->SetSource(this);
}

OnlineMatchingBase::~OnlineMatchingBase()
{
    // The node is reference counted and may outlive this object, so its pointer back is cleared
    // first.
    m_Node->SetSource(nullptr);
    // If another node has been installed since, it is left in place.
    if (m_Root->GetCustomInputNode() == m_Node.Get()) m_Root->SetCustomInputNode(m_PreviousNode);
}

bool OnlineMatchingBase::IsSyncWaitFrame() const
{
    const std::int32_t state = m_Session->GetMainState();
    if (state == OSK_MATCH_NSS_MATCH_WAIT) return true;
    return state == OSK_MATCH_NSS_MATCH && !(m_Session->IsStarted() && m_Session->IsSynchronized());
}

bool OnlineMatchingBase::IsRollingBack() const { return m_Session->IsRollingBack(); }

std::int32_t OnlineMatchingBase::GetSyncFrameCount() const { return m_Session->GetFrameCount(); }

std::int32_t OnlineMatchingBase::GetSyncConfirmedFrame() const { return m_Session->GetLastConfirmedFrame(); }

halde::HdRefCountablePtr<Input> OnlineMatchingBase::FindLocalUserInput()
{
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    return indicator.GetUserInput(indicator.GetPrimaryUserId());
}

int OnlineMatchingBase::GetLocalDevice() const { return m_Session->GetLocalPlayer(); }

bool OnlineMatchingBase::IsVibrationEnabled() const { return OwnerSetting::GetInstance().IsVibration(); }

void OnlineMatchingBase::StepFrame(std::uint32_t localWord)
{
    PollSession();
    // The state is read after the poll, so a change made by polling counts in this same frame.
    if (m_Session->GetMainState() == OSK_MATCH_NSS_MATCH) {
        StepSession(localWord);
    } else {
        ResetSession();
    }
    MapSessionDelay();
    UpdateSessionRoundTrip();
}

SyncInputNode::Words OnlineMatchingBase::GetSyncWords() const { return m_Session->GetSyncInputs(); }

void OnlineMatchingBase::PollSession() { m_Session->Poll(); }

void OnlineMatchingBase::StepSession(std::uint32_t localWord) { m_Session->Step(localWord); }

void OnlineMatchingBase::ResetSession() { m_Session->ResetSync(); }

void OnlineMatchingBase::MapSessionDelay() { m_Session->MapDelay(); }

void OnlineMatchingBase::UpdateSessionRoundTrip() { m_Session->UpdateRoundTripTime(); }

} // namespace application
