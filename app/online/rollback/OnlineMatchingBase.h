#pragma once

#include <array>
#include <cstdint>

#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/SyncInputNode.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class InputRoot;
class TitleGgpoMatch;

// The match layer's base over a rollback session: it installs the
// synchronised input node in the input root (devices 0 and 1 on ports -2
// and -3) and is the node's source, so that every frame the session is
// polled and stepped with the local player's word and the fighters read the
// session's synchronised words. It answers the four rollback queries from
// the session and joins the platform notifier's second listener list.
// Outside an online match the session is not in its match state: its words
// are 0 and ports -2 and -3 give 0.
//
// The program's layer uses the program's session and input root; a test
// layer may bring a session of its own. Game thread only.
class OnlineMatchingBase : public OnlineMatching, public SyncInputNode::Source {
public:
    // The input delay (frames) up to which each connection level reaches.
    static constexpr std::array<int, 3> kConnectionLevelFrames = {3, 5, 9};
    static constexpr int kNotifyListenerList = 1;

    // The connection level 0 (best) to 3 of a round trip in milliseconds:
    // the round trip in frames (at least 2) against kConnectionLevelFrames.
    static int GetConnectionLevel(int roundTripMs) noexcept;

    // The layer over the program's session and input root.
    OnlineMatchingBase();
    // The layer over `session` and `root`, which outlive it.
    OnlineMatchingBase(TitleGgpoMatch& session, InputRoot& root);
    // Releases the node; when it is still the root's synchronised node the
    // node it replaced is put back.
    ~OnlineMatchingBase() override;

    // The session waits this frame: it is in MATCH_WAIT, or in MATCH
    // without having both started and synchronised a frame.
    bool IsSyncWaitFrame() const override;
    bool IsRollingBack() const override;
    std::int32_t GetSyncFrameCount() const override;
    std::int32_t GetSyncConfirmedFrame() const override;

    // The node's source: the coin indicator's current user plays locally,
    // on the session's local client index, rumbling only with the owner
    // setting Vibration.
    halde::HdRefCountablePtr<Input> FindLocalUserInput() override;
    int GetLocalDevice() const override;
    bool IsVibrationEnabled() const override;
    // Polls the session, steps it (in its match state) or resets its
    // synchronised words, maps the delay it agreed on to the delays it may
    // use and updates its round trip, in that order.
    void StepFrame(std::uint32_t localWord) override;
    SyncInputNode::Words GetSyncWords() const override;

    TitleGgpoMatch& GetSession() const noexcept { return *m_Session; }
    SyncInputNode& GetSyncInputNode() const noexcept { return *m_Node; }

protected:
    // The parts of StepFrame, each one call on the session; a layer may
    // watch them.
    virtual void PollSession();
    virtual void StepSession(std::uint32_t localWord);
    virtual void ResetSession();
    virtual void MapSessionDelay();
    virtual void UpdateSessionRoundTrip();

private:
    TitleGgpoMatch* m_Session;
    InputRoot* m_Root;
    halde::HdRefCountablePtr<SyncInputNode> m_Node;
    // The root's synchronised node before this layer's.
    halde::HdRefCountablePtr<CustomInputNode> m_PreviousNode;
};

} // namespace application
