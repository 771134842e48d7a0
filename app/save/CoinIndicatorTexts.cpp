/*
 * Turns each side's recorded state into a line for the battle display and makes the texts drawn on
 * the screen itself. ShowSideState reads the state already stored in m_Sides, picks the score, the
 * replay name or a line from FormatStateText, and broadcasts it. The credit, demonstration and
 * press-start texts take another path: they are objects that the indicator owns, and replacing or
 * resetting one ends it.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

// The battle display's font for the time-attack and survival texts.
constexpr const char* kMessageFont = "$font_message";

// The time-attack round is timed from this many seconds down.
constexpr double kTimeAttackRoundSeconds = 60.0;
// One second in 16.16 fixed point: a clock value of 2981888 divided by this is 45.5 seconds.
constexpr double kOneSecond = 65536.0;
// Practice records at most this many seconds.
constexpr int kRecordingSeconds = 10;
constexpr int kFramesPerSecond = 60;

// The texts' frame is 1280 by 720.
constexpr float kScreenWidth = 1280.0f;
constexpr float kCreditTextTop = 680.0f;
constexpr float kCreditTextBottom = 720.0f;
constexpr float kCreditTextMargin = 20.0f;

// Two is a minimum width, not a limit: 7 gives "07" and 123 gives "123".
std::string TwoDigits(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", value);
    return text;
}

// "BEAT BY" counts of a champion and the survival's wins.
std::string BeatBy(std::int32_t wins) { return TwoDigits(wins); }

} // namespace

void CoinIndicator::ShowSideState(int side)
{
    CoinIndicatorEnvironment& environment = Environment();
    if (!environment.IsTranslatorReady()) return;
    // The mask keeps the array index at 0 or 1 whatever number is passed.
    const int own = side & 1;
    const int state = m_Sides[static_cast<std::size_t>(own)].m_State;
    if (state == kStateScore) {
        ShowScoreText(own);
        return;
    }
    // The score state, 7, lies below the champion's 8, so it has to be handled before this test.
    // The remaining lower states and 12 broadcast nothing.
    if (state < kStateChampion || state == kStateUnused) return;
    if (state == kStateReplay) {
        // Without a loaded record there is no name to show.
        if (const std::optional<std::string> name = environment.GetReplayPlayerName(own)) {
            environment.BroadcastStateString(own, *name, nullptr);
        }
        return;
    }
    const std::string text = FormatStateText(own, state);
    const bool messageFont = state == kStateTimeAttack || state == kStateSurvival;
    environment.BroadcastStateString(own, text, messageFont ? kMessageFont : nullptr);
}

void CoinIndicator::ShowScoreText(int side)
{
    CoinIndicatorEnvironment& environment = Environment();
    const int own = side & 1;
    char text[64];
    // Pads to eight digits: a score of 12345 with 3 wins is sent as "00012345 BEAT BY: 03", and
    // without wins as "00012345".
    std::snprintf(text, sizeof text, "%08ld", static_cast<long>(environment.GetBattleScore(own)));
    std::string line = text;
    const std::int32_t wins = environment.GetWinCount(own);
    if (wins != 0) line += " BEAT BY: " + BeatBy(wins);
    environment.BroadcastStateString(own, line, nullptr);
}

// The texts of states 8 to 15 apart from 12.
std::string CoinIndicator::FormatStateText(int side, int state) const
{
    CoinIndicatorEnvironment& environment = Environment();
    switch (state) {
    case kStateChampion: {
        const std::int32_t wins = environment.GetWinCount(side);
        // A champion side without wins reads the same as the challenger; with 3 wins it reads
        // "CHAMPION BEAT BY: 03".
        return wins > 0 ? std::string("CHAMPION") + " BEAT BY:" + " " + BeatBy(wins) : "CHALLENGER";
    }
    case kStateChallenger: return "CHALLENGER";
    case kStateTimeAttack: {
        const double left = environment.GetRoundTimeCount() / kOneSecond;
        // The total is in milliseconds, so the base time must be too. With 45.5 seconds left and a
        // base of 60000, it is 14500 + 60000 = 74500, shown as 01' 14" 50, the last pair being
        // hundredths.
        const long total = static_cast<long>((kTimeAttackRoundSeconds - left) * 1000.0) + m_TimeAttackBaseTime;
        return environment.ConvertMessageID("OVL_TOTAL_TIME") + ": " + TwoDigits(total / 60000) + "' " +
               TwoDigits(total / 1000 % 60) + "\" " + TwoDigits(total % 1000 / 10);
    }
    case kStateSurvival:
        return environment.ConvertMessageID("OVL_BEAT_BY") + ": " + BeatBy(environment.GetWinCount(side));
    case kStateRecording: {
        // The frames come from the opposite side's fighter. Whole seconds are subtracted: 150
        // frames count as 2, leaving 8, and the countdown reaches 0 at frame 600.
        const auto recorded = static_cast<long>(environment.GetRecordedFrameCount(1 - side));
        const long left = kRecordingSeconds - recorded / kFramesPerSecond;
        // A finished or inactive recording yields a single space, which ShowSideState still
        // broadcasts.
        if (left <= 0 || environment.GetKeyRecordMode() != 1) return " ";
        return environment.ConvertMessageID("OVL_RECORDING") + ": " + std::to_string(left);
    }
    case kStatePlayingBack: return "PLAYING";
    default: return {};
    }
}

// Empty texts at the bottom of the screen: side 0's on the left, side 1's
// on the right, both centred while neither side plays on shared slots.
void CoinIndicator::BuildCreditTexts()
{
    CoinIndicatorEnvironment& environment = Environment();
    // States up to kStateCoins are 0 to 3, so a side in free play or any later state already moves
    // the texts to the left and right edges, as do separate coin slots.
    const bool centred = m_Sides[0].m_State <= kStateCoins && m_Sides[1].m_State <= kStateCoins &&
                         !OwnerSetting::GetInstance().IsSeparateCoinSlot();
    for (int side = 0; side < kSideCount; ++side) {
        CoinIndicatorEnvironment::TextRequest request;
        request.m_Font = "$CreditFont";
        request.m_Size = 15.0f;
        request.m_Color = 0xFFFFFFFFu;
        request.m_Align = centred ? request.kAlignCenter : (side == 0 ? request.kAlignLeft : request.kAlignRight);
        request.m_Left = kCreditTextMargin;
        request.m_Top = kCreditTextTop;
        request.m_Right = kScreenWidth - kCreditTextMargin;
        request.m_Bottom = kCreditTextBottom;
        SideRecord& record = m_Sides[static_cast<std::size_t>(side)];
        // The old text is released before its successor is made, so the two never exist together.
        record.m_CreditText.reset();
        record.m_CreditText = environment.CreateText(request);
    }
}

void CoinIndicator::DemonstrationIndicate(bool show)
{
    m_DemonstrationText.reset();
    // The flag records the request itself, so it stays true even when CreateText returns null.
    m_FlgDemonstrationText = show;
    if (!show) return;
    CoinIndicatorEnvironment& environment = Environment();
    CoinIndicatorEnvironment::TextRequest request;
    request.m_Text = environment.ConvertMessageID("OVL_DEMONSTRATION");
    request.m_Font = kMessageFont;
    request.m_Size = 35.0f;
    request.m_Color = kDemonstrationColor;
    request.m_Align = request.kAlignCenter;
    request.m_FlgCentreVertically = true;
    request.m_Left = 0.0f;
    // The rectangle's middle is (-30 + 690) / 2 = 330, slightly above the screen's middle at 360.
    request.m_Top = -30.0f;
    request.m_Right = kScreenWidth;
    request.m_Bottom = 690.0f;
    m_DemonstrationText = environment.CreateText(request);
    Blink();
}

void CoinIndicator::PressStartIndicate(bool show)
{
    // Calling again with true also starts from here, so the message is converted anew and the text
    // rebuilt.
    m_PressStartText.reset();
    m_FlgPressStartText = show;
    if (!show) return;
    CoinIndicatorEnvironment& environment = Environment();
    CoinIndicatorEnvironment::TextRequest request;
    request.m_Text = environment.ConvertMessageID("PRESS_START");
    request.m_Font = "$matis";
    request.m_Size = 30.0f;
    request.m_Color = kPressStartColor;
    request.m_Align = request.kAlignCenter;
    request.m_FlgCentreVertically = true;
    request.m_Left = 0.0f;
    request.m_Top = 180.0f;
    request.m_Right = kScreenWidth;
    // The bottom lies below the 720-line frame on purpose of centring: (180 + 900) / 2 puts the
    // text at 540, three quarters of the way down.
    request.m_Bottom = 900.0f;
    m_PressStartText = environment.CreateText(request);
    Blink();
}

} // namespace application
