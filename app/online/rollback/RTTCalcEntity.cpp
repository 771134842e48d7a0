/*
 * Draws the session's numbers and notices as screen text, reading the values anew from the session
 * status and the invitation on each Update. The end and invitation notices are drawn before the
 * IsShown gate, so they can appear outside a match; the three numbers and the waiting notice come
 * after it. SessionLatencyDisplay makes the entity on first request and hands out the same one
 * afterwards.
 */
#include "app/online/rollback/RTTCalcEntity.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/rollback/RollbackSessionStatus.h"
#include "app/online/rollback/SceneRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/ui/GFX_TextDrawer.h"

namespace application {

namespace {

void DrawNumber(const char* format, int value, float x)
{
    // The longest text, "RollbackFrames:" with an eleven-character negative number, needs 26
    // characters and the terminator, so 32 bytes hold each of the three formats.
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    GFX_TextDrawer::GetInstance().DrawText(text, x, RTTCalcEntity::kTextY, RTTCalcEntity::kTextSize, 0, false);
}

} // namespace

bool RTTCalcEntity::IsShown() const
{
    return m_Session->IsMatchClockRunning() && m_Session->GetSceneName() == SceneRollbackGame::kBattleScene &&
           BattleProfile::GetInstance().IsRoundInPlay() && m_Session->IsMainContextInMatch();
}

void RTTCalcEntity::Update(halde::HdDevice* /*device*/)
{
    const std::string end = m_Session->GetAbnormalEndText();
    if (!end.empty() && m_Session->GetMsSinceEnd() < kEndShownMs) DrawNotice("MATCH ENDED: " + end);
    if (m_Invite) {
        const std::string invite = m_Invite->GetNoticeText();
        if (!invite.empty()) DrawNotice(invite, kInviteNoticeY);
    }
    if (!IsShown()) return;
    DrawNumber("%dms", m_Session->GetRoundTripMs(), kRoundTripX);
    DrawNumber("RollbackFrames:%d", m_Session->GetRollbackFrames(), kRollbackFramesX);
    // Only the delay is clamped: a round trip not yet measured is drawn as "-1ms".
    DrawNumber("Delay:%dF", std::max(m_Session->GetDisplayedDelay(), 0), kDelayX);
    const std::int32_t waiting = m_Session->GetWaitingFrames();
    if (waiting >= TitleGgpoMatch::kWaitingShownFrames) {
        // Integer division by 60 frames a second drops the fraction: 59 waiting frames read "0s",
        // 150 read "2s".
        DrawNotice("WAITING FOR THE OPPONENT " + std::to_string(waiting / 60) + "s");
    }
}

void RTTCalcEntity::DrawNotice(const std::string& text, float y)
{
    GFX_TextDrawer::GetInstance().DrawText(text.c_str(), kRoundTripX, y, kTextSize, 0, false);
}

halde::HdRefCountablePtr<FrameUpdater> SessionLatencyDisplay::GetFrameUpdater()
{
    // The display keeps its own reference, so the entity lives on when a caller lets go of the
    // returned pointer.
    if (!m_Entity) m_Entity = halde::MakeRefCounted<RTTCalcEntity>(*m_Session, m_Invite);
    return m_Entity;
}

SessionLatencyDisplay& SessionLatencyDisplay::GetProgramDisplay()
{
    static SessionLatencyDisplay display(TitleGgpoMatch::GetInstance(), &SteamFriendInvite::GetInstance());
    return display;
}

} // namespace application
