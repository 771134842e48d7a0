#pragma once

#include "app/core/FrameUpdater.h"
#include "app/scene/RollbackLatencyDisplay.h"
#include "halde/HdRefCountablePtr.h"

#include <cstdint>
#include <string>

namespace application {

class RollbackSessionStatus;
class SteamFriendInvite;

// The rollback session's round-trip display, a child of the debug viewer:
// while the match clock runs, the session synchronises "battle_scene", the
// round is in play and the main match context is in its match state, it
// draws the average round trip ("%dms"), the frames predicted
// ("RollbackFrames:%d") and the input delay ("Delay:%dF", a negative delay
// as 0) in one row of the screen-text drawer, and below it "WAITING FOR THE
// OPPONENT" with the seconds waited once the match has waited half a second
// for the opponent's inputs. For five seconds after a match ended otherwise
// than both sides agreed it says why in that place, whatever runs, and in
// the row below it the invitation's notice of a lobby not found. The
// session and the invitation outlive it.
class RTTCalcEntity final : public FrameUpdater {
public:
    static constexpr float kTextY = 144.0f;
    static constexpr float kTextSize = 16.0f;
    static constexpr float kRoundTripX = 486.6667f;
    static constexpr float kRollbackFramesX = 556.6667f;
    static constexpr float kDelayX = 733.3333f;
    static constexpr float kNoticeY = 168.0f;
    static constexpr float kInviteNoticeY = 192.0f;
    static constexpr std::int64_t kEndShownMs = 5000;

    explicit RTTCalcEntity(const RollbackSessionStatus& session, const SteamFriendInvite* invite = nullptr)
        : m_Session(&session), m_Invite(invite)
    {
    }

    // Whether the three texts are drawn this frame.
    bool IsShown() const;
    void Update(halde::HdDevice* device) override;

private:
    static void DrawNotice(const std::string& text, float y = kNoticeY);

    const RollbackSessionStatus* m_Session;
    const SteamFriendInvite* m_Invite;
};

// The debug viewer's latency display as the rollback session provides it:
// one RTTCalcEntity over the session, made on first request.
class SessionLatencyDisplay final : public RollbackLatencyDisplay {
public:
    explicit SessionLatencyDisplay(const RollbackSessionStatus& session, const SteamFriendInvite* invite = nullptr)
        : m_Session(&session), m_Invite(invite)
    {
    }

    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override;

    // The program's display, over the program's session and invitation;
    // installed at start-up in place of the display that draws nothing.
    static SessionLatencyDisplay& GetProgramDisplay();

private:
    const RollbackSessionStatus* m_Session;
    const SteamFriendInvite* m_Invite;
    halde::HdRefCountablePtr<FrameUpdater> m_Entity;
};

} // namespace application
