/*
 * Holds the owner's settings and keeps their values within range. Construction applies the
 * defaults; Validate then repairs a whole set of values, and ValidateDisplaySettings only the
 * display mode and window size. The Assign methods bound a single new value and return what was
 * actually stored. Out-of-range values are treated in two ways, reset to a default or cut to the
 * maximum, and the same setting can differ between Assign and Validate.
 */
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

// An unsigned setting outside first..last becomes reset.
void Bound(std::uint32_t& value, std::uint32_t first, std::uint32_t last, std::uint32_t reset) noexcept
{
    // Both ends are allowed values: with a range of 1 to 3, 0 and 4 are reset while 1 and 3 stay.
    if (value < first || value > last) value = reset;
}

// The window size numbers: only values above 11 are reset; 0 and negative
// numbers name no size and stay.
void BoundResolution(std::int32_t& value, std::int32_t reset) noexcept
{
    // For the zero and negative numbers that stay, GetDisplayModeSize answers -1 by -1.
    if (value > OwnerSetting::kMaxResolution) value = reset;
}

// A team survives only whole: every entry with a character of 0 to 37 and a
// colour of 0 to 14 (an empty entry's -1 counts as above 37).
bool IsTeamValid(const OwnerSetting::OnlineTeam& team) noexcept
{
    for (const OwnerSetting::OnlineTeamEntry& entry : team) {
        // The cast lets one comparison catch both ends: -1 becomes 4294967295, far above the
        // limit.
        if (static_cast<std::uint32_t>(entry.m_AvatarID) > OwnerSetting::kMaxTeamCharacter) return false;
        if (entry.m_ColorVariation > OwnerSetting::kMaxTeamColor) return false;
    }
    return true;
}

} // namespace

OwnerSetting& OwnerSetting::GetInstance()
{
    static OwnerSetting instance;
    return instance;
}

OwnerSetting::OwnerSetting() { SetDefault(); }

void OwnerSetting::SetDefault() noexcept
{
    m_CoinMode = {1, 1};
    m_BattleRoundTime = kDefaultBattleRoundTime;
    m_FrameRateMethod = kDefaultFrameRateMethod;
    m_BGRenderMethod = kDefaultBGRenderMethod;
    m_DisplayMode = kDefaultDisplayMode;
    m_FlgContinueEnable = true;
    m_FlgSeparateCoinSlot = true;
    m_FlgFreePlay = false;
    m_FlgButtonPosSelect = false;
    m_AvatarSelectTime = kDefaultAvatarSelectTime;
    // Taken from a member that this method reads but does not set, so the chosen default language
    // survives a reset. Validate falls back to the constant kDefaultLanguage instead.
    m_Language = m_DefaultLanguage;
    m_Voice = kDefaultVoice;
    m_FlgAttractModeSound = true;
    m_FlgInputDelay = false;
    m_Difficulty = kDefaultDifficulty;
    m_TrainingLimit = kDefaultTrainingLimit;
    m_VersusLimit = kDefaultVersusLimit;
    m_FlgRarryMode = false;
    m_BGMVolume = kDefaultVolume;
    m_AMBIENCEVolume = kDefaultVolume;
    m_VOICEVolume = kDefaultVolume;
    m_SEVolume = kDefaultVolume;
    m_VOICECHATVolume = kDefaultVolume;
    m_Round = kDefaultRound;
    m_FlgVibration = false;
    m_FlgOldBGM = false;
    m_Brightness = kDefaultBrightness;
    m_Scaling = kDefaultScaling;
    m_Resolution = kDefaultResolution;
    m_FullScreenResolution = kDefaultFullScreenResolution;
    m_OnlineIcon = 0;
    m_OnlineTeam.fill(OnlineTeamEntry{});
    m_OnlineMessage = 0;
    m_FlgCheat = false;
    m_InputDelayFrame = kDefaultInputDelayFrame;
    m_InputDelayType = 0;
    for (auto& slots : m_CustomColors) slots.fill(CustomColor{});
}

// Each check stands alone; none reads another setting.
void OwnerSetting::Validate() noexcept
{
    // The on/off flags and the custom colours are not checked here and keep whatever they hold.
    Bound(m_Language, 0, kMaxLanguage, kDefaultLanguage);
    Bound(m_Voice, 0, 1, kDefaultVoice);
    Bound(m_Difficulty, 0, kMaxDifficulty, kDefaultDifficulty);
    Bound(m_BattleRoundTime, 0, kMaxBattleRoundTime, kDefaultBattleRoundTime);
    Bound(m_FrameRateMethod, 0, 1, kDefaultFrameRateMethod);
    Bound(m_BGRenderMethod, 0, 1, kDefaultBGRenderMethod);
    Bound(m_DisplayMode, 0, kMaxDisplayMode, kDefaultDisplayMode);
    Bound(m_TrainingLimit, 0, kMaxLimit, kDefaultTrainingLimit);
    Bound(m_VersusLimit, 0, kMaxLimit, kDefaultVersusLimit);
    // The default is also the upper limit, so a value that is too large ends up at the maximum.
    Bound(m_AvatarSelectTime, 0, kDefaultAvatarSelectTime, kDefaultAvatarSelectTime);
    // Both coin numbers start at 1, so a 0 becomes 1, and so does an 11.
    Bound(m_CoinMode[0], 1, 10, 1);
    Bound(m_CoinMode[1], 1, 10, 1);
    Bound(m_BGMVolume, 0, kMaxVolume, kDefaultVolume);
    Bound(m_AMBIENCEVolume, 0, kMaxVolume, kDefaultVolume);
    Bound(m_VOICEVolume, 0, kMaxVolume, kDefaultVolume);
    Bound(m_SEVolume, 0, kMaxVolume, kDefaultVolume);
    Bound(m_VOICECHATVolume, 0, kMaxVolume, kDefaultVolume);
    Bound(m_Round, 1, 3, kDefaultRound);
    // Brightness is signed, so it cannot go through Bound; -50 and 50 themselves are kept.
    if (m_Brightness < -50 || m_Brightness > 50) m_Brightness = kDefaultBrightness;
    Bound(m_Scaling, 0, 3, kDefaultScaling);
    BoundResolution(m_Resolution, kDefaultResolution);
    BoundResolution(m_FullScreenResolution, kDefaultFullScreenResolution);
    Bound(m_OnlineIcon, 0, 182, 0);
    // One bad entry costs the whole team, which returns to the same empty entries SetDefault
    // gives.
    if (!IsTeamValid(m_OnlineTeam)) m_OnlineTeam.fill(OnlineTeamEntry{});
    Bound(m_OnlineMessage, 0, 19, 0);
    Bound(m_InputDelayFrame, 0, 30, kDefaultInputDelayFrame);
    Bound(m_InputDelayType, 0, 1, 0);
}

// Applies the same limits as Validate to these two settings; the full-screen size is left alone.
void OwnerSetting::ValidateDisplaySettings() noexcept
{
    Bound(m_DisplayMode, 0, kMaxDisplayMode, kDefaultDisplayMode);
    BoundResolution(m_Resolution, kDefaultResolution);
}

// Cuts to the maximum, where Validate would put the default in place of the same value.
std::uint32_t OwnerSetting::AssignBattleRoundTime(std::uint32_t value) noexcept
{
    m_BattleRoundTime = value > kMaxBattleRoundTime ? kMaxBattleRoundTime : value;
    return m_BattleRoundTime;
}

// A value above the maximum names no language, so it becomes the default rather than the last
// language in the range.
std::uint32_t OwnerSetting::AssignLanguage(std::uint32_t value) noexcept
{
    m_Language = value > kMaxLanguage ? kDefaultLanguage : value;
    return m_Language;
}

std::uint32_t OwnerSetting::AssignDifficulty(std::uint32_t value) noexcept
{
    m_Difficulty = value > kMaxDifficulty ? kDefaultDifficulty : value;
    return m_Difficulty;
}

// Cut to kMaxLimit, as in AssignVersusLimit; Validate resets an excessive limit to its default
// instead.
std::uint32_t OwnerSetting::AssignTrainingLimit(std::uint32_t value) noexcept
{
    m_TrainingLimit = value > kMaxLimit ? kMaxLimit : value;
    return m_TrainingLimit;
}

std::uint32_t OwnerSetting::AssignVersusLimit(std::uint32_t value) noexcept
{
    m_VersusLimit = value > kMaxLimit ? kMaxLimit : value;
    return m_VersusLimit;
}

// An index outside the team is ignored. The entry itself is stored unchecked, so a character of 38
// stays until Validate runs and then empties the whole team.
void OwnerSetting::SetOnlineTeamEntry(int index, const OnlineTeamEntry& entry) noexcept
{
    if (index < 0 || index >= kOnlineTeamSize) return;
    m_OnlineTeam[static_cast<std::size_t>(index)] = entry;
}

// Null for a character or slot out of range, so callers must test the answer. Otherwise it points
// into this object's own table, where SetDefault overwrites the colour in place.
const OwnerSetting::CustomColor* OwnerSetting::FindCustomColor(int character, int slot) const noexcept
{
    if (character < 0 || character >= kCharacterCount || slot < 0 || slot >= kCustomSlotCount) return nullptr;
    return &m_CustomColors[static_cast<std::size_t>(character)][static_cast<std::size_t>(slot)];
}

OwnerSetting::CustomColor* OwnerSetting::FindCustomColor(int character, int slot) noexcept
{
    // The const reference selects the const overload; calling through this would recurse without
    // end. Casting const away is allowed because the object itself is not const here.
    const OwnerSetting& self = *this;
    return const_cast<CustomColor*>(self.FindCustomColor(character, slot));
}

} // namespace application
