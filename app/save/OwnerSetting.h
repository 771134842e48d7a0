#pragma once

#include <array>
#include <cstdint>

namespace application {

// The machine-wide options that the operator or the player sets in the
// options menus: coin rules, round rules, limits, sound volumes, display,
// language, the online profile and the custom colour palettes. Every
// subsystem reads it directly; nothing happens when a value changes, the
// consumers read the values when they need them (see OwnerSettingApply.h for
// the settings pushed into sound and display).
//
// Values set through the scripts are stored unchecked; Validate brings them
// into range before every save and after every load. Unsigned settings are
// compared as unsigned, so a negative value counts as out of range.
//
// Threads: the game thread, and the main thread at start-up before the game
// thread runs; never both at once, so there is no lock.
class OwnerSetting {
public:
    static constexpr int kCharacterCount = 38; // character ids 0 to 37
    static constexpr int kCustomSlotCount = 5;  // colour variations 10 to 14
    static constexpr int kCustomColorValueCount = 24;
    static constexpr std::uint32_t kMaxCustomColorValue = 30;
    static constexpr int kOnlineTeamSize = 3;

    // Defaults, and the values a validation pass resets to.
    static constexpr std::uint32_t kDefaultLanguage = 1; // English
    static constexpr std::uint32_t kDefaultBattleRoundTime = 60;
    static constexpr std::uint32_t kDefaultFrameRateMethod = 1;
    static constexpr std::uint32_t kDefaultBGRenderMethod = 1;
    static constexpr std::uint32_t kDefaultDisplayMode = 2; // exclusive full screen
    static constexpr std::uint32_t kDefaultAvatarSelectTime = 60;
    static constexpr std::uint32_t kDefaultVoice = 1;
    static constexpr std::uint32_t kDefaultDifficulty = 2;
    static constexpr std::uint32_t kDefaultTrainingLimit = 7;
    static constexpr std::uint32_t kDefaultVersusLimit = 0;
    static constexpr std::uint32_t kDefaultVolume = 10;
    static constexpr std::uint32_t kDefaultRound = 2;
    static constexpr std::int32_t kDefaultBrightness = 0;
    static constexpr std::uint32_t kDefaultScaling = 0;
    static constexpr std::int32_t kDefaultResolution = 5;           // 1280x720
    static constexpr std::int32_t kDefaultFullScreenResolution = 8; // 1920x1080
    static constexpr std::uint32_t kDefaultInputDelayFrame = 2;

    static constexpr std::uint32_t kMaxLanguage = 8;
    static constexpr std::uint32_t kMaxBattleRoundTime = 99;
    static constexpr std::uint32_t kMaxDisplayMode = 2;
    static constexpr std::uint32_t kMaxDifficulty = 4;
    static constexpr std::uint32_t kMaxLimit = 10;
    static constexpr std::uint32_t kMaxVolume = 20;
    static constexpr std::int32_t kMaxResolution = 11;
    static constexpr std::uint32_t kMaxTeamCharacter = 37;
    static constexpr std::uint32_t kMaxTeamColor = 14;

    // One entry of the player's online team; an empty entry has character -1.
    struct OnlineTeamEntry {
        std::int32_t m_AvatarID = -1;
        std::uint32_t m_ColorVariation = 0;
        bool m_FlgAlternativeColor = false;

        bool operator==(const OnlineTeamEntry&) const = default;
    };
    using OnlineTeam = std::array<OnlineTeamEntry, kOnlineTeamSize>;

    // Custom slot s of character c is the palette of colour variation 10 + s:
    // one colour choice (0 to 30) for each of the character's 24 customisable
    // palette parts, on the character's alternative palette when the flag is
    // set.
    struct CustomColor {
        std::array<std::uint32_t, kCustomColorValueCount> m_Values{};
        bool m_FlgAlternative = false;

        bool operator==(const CustomColor&) const = default;
    };

    // The program's record, built with its defaults on first use.
    static OwnerSetting& GetInstance();

    // A record with the defaults (default language English).
    OwnerSetting();
    OwnerSetting(const OwnerSetting&) = delete;
    OwnerSetting& operator=(const OwnerSetting&) = delete;

    // Every setting to its default, the language to the default language;
    // custom colours and the cheat flag cleared.
    void SetDefault() noexcept;

    // Replaces every out-of-range value by its reset value; values in range
    // stay, so a second pass changes nothing. Flags and custom colours are
    // not examined.
    void Validate() noexcept;
    // The part of Validate for the display mode and the window size.
    void ValidateDisplaySettings() noexcept;

    // Setters of the profile loader that convert out-of-range values to a
    // bound of their own (not the reset value); each answers what it stored.
    std::uint32_t AssignBattleRoundTime(std::uint32_t value) noexcept;  // above 99: 99
    std::uint32_t AssignLanguage(std::uint32_t value) noexcept;         // 9 or more: 1
    std::uint32_t AssignDifficulty(std::uint32_t value) noexcept;       // 5 or more: 2
    std::uint32_t AssignTrainingLimit(std::uint32_t value) noexcept;    // above 10: 10
    std::uint32_t AssignVersusLimit(std::uint32_t value) noexcept;      // above 10: 10

    // --- Coins and rounds ---------------------------------------------------
    std::uint32_t GetCoinMode(int index) const noexcept { return m_CoinMode[index == 0 ? 0 : 1]; }
    void SetCoinMode(std::uint32_t first, std::uint32_t second) noexcept { m_CoinMode = {first, second}; }
    bool IsContinueEnable() const noexcept { return m_FlgContinueEnable; }
    void SetContinueEnable(bool value) noexcept { m_FlgContinueEnable = value; }
    bool IsSeparateCoinSlot() const noexcept { return m_FlgSeparateCoinSlot; }
    void SetSeparateCoinSlot(bool value) noexcept { m_FlgSeparateCoinSlot = value; }
    bool IsFreePlay() const noexcept { return m_FlgFreePlay; }
    void SetFreePlay(bool value) noexcept { m_FlgFreePlay = value; }
    bool IsButtonPosSelect() const noexcept { return m_FlgButtonPosSelect; }
    void SetButtonPosSelect(bool value) noexcept { m_FlgButtonPosSelect = value; }
    // Seconds of a round.
    std::uint32_t GetBattleRoundTime() const noexcept { return m_BattleRoundTime; }
    void SetBattleRoundTime(std::uint32_t value) noexcept { m_BattleRoundTime = value; }
    // Rounds to win.
    std::uint32_t GetRound() const noexcept { return m_Round; }
    void SetRound(std::uint32_t value) noexcept { m_Round = value; }
    // The character-select time limit in seconds.
    std::uint32_t GetAvatarSelectTime() const noexcept { return m_AvatarSelectTime; }
    void SetAvatarSelectTime(std::uint32_t value) noexcept { m_AvatarSelectTime = value; }
    std::uint32_t GetDifficulty() const noexcept { return m_Difficulty; }
    void SetDifficulty(std::uint32_t value) noexcept { m_Difficulty = value; }
    std::uint32_t GetTrainingLimit() const noexcept { return m_TrainingLimit; }
    void SetTrainingLimit(std::uint32_t value) noexcept { m_TrainingLimit = value; }
    std::uint32_t GetVersusLimit() const noexcept { return m_VersusLimit; }
    void SetVersusLimit(std::uint32_t value) noexcept { m_VersusLimit = value; }
    // Rally mode: no select-time limit.
    bool IsRarryMode() const noexcept { return m_FlgRarryMode; }
    void SetRarryMode(bool value) noexcept { m_FlgRarryMode = value; }

    // --- Presentation -------------------------------------------------------
    // Non-zero keeps a fixed rate (every frame is presented); zero lets the
    // frame loop skip presentation when frames run late.
    std::uint32_t GetFrameRateMethod() const noexcept { return m_FrameRateMethod; }
    void SetFrameRateMethod(std::uint32_t value) noexcept { m_FrameRateMethod = value; }
    std::uint32_t GetBGRenderMethod() const noexcept { return m_BGRenderMethod; }
    void SetBGRenderMethod(std::uint32_t value) noexcept { m_BGRenderMethod = value; }
    // 0 framed window, 1 borderless window over the whole screen, 2 exclusive
    // full screen.
    std::uint32_t GetDisplayMode() const noexcept { return m_DisplayMode; }
    void SetDisplayMode(std::uint32_t value) noexcept { m_DisplayMode = value; }
    // Window size numbers 1 to 11 (GetDisplayModeSize); 0 or less names no
    // size and is kept by validation.
    std::int32_t GetResolution() const noexcept { return m_Resolution; }
    void SetResolution(std::int32_t value) noexcept { m_Resolution = value; }
    std::int32_t GetFullScreenResolution() const noexcept { return m_FullScreenResolution; }
    void SetFullScreenResolution(std::int32_t value) noexcept { m_FullScreenResolution = value; }
    // -50 to 50.
    std::int32_t GetBrightness() const noexcept { return m_Brightness; }
    void SetBrightness(std::int32_t value) noexcept { m_Brightness = value; }
    std::uint32_t GetScaling() const noexcept { return m_Scaling; }
    void SetScaling(std::uint32_t value) noexcept { m_Scaling = value; }

    // --- Language and sound -------------------------------------------------
    // The language index: 0 Japanese, 1 English, 2 simplified Chinese,
    // 3 traditional Chinese, 4 French, 5 Italian, 6 German, 7 Spanish,
    // 8 Korean.
    std::uint32_t GetLanguage() const noexcept { return m_Language; }
    void SetLanguage(std::uint32_t value) noexcept { m_Language = value; }
    // The language the online client reports, set at start-up; SetDefault
    // takes the language from it. Not an option, never stored.
    std::uint32_t GetDefaultLanguage() const noexcept { return m_DefaultLanguage; }
    void SetDefaultLanguage(std::uint32_t value) noexcept { m_DefaultLanguage = value; }
    std::uint32_t GetVoice() const noexcept { return m_Voice; }
    void SetVoice(std::uint32_t value) noexcept { m_Voice = value; }
    bool IsAttractModeSound() const noexcept { return m_FlgAttractModeSound; }
    void SetAttractModeSound(bool value) noexcept { m_FlgAttractModeSound = value; }
    bool IsOldBGM() const noexcept { return m_FlgOldBGM; }
    void SetOldBGM(bool value) noexcept { m_FlgOldBGM = value; }
    // Volume levels 0 to 20.
    std::uint32_t GetBGMVolume() const noexcept { return m_BGMVolume; }
    void SetBGMVolume(std::uint32_t value) noexcept { m_BGMVolume = value; }
    std::uint32_t GetAMBIENCEVolume() const noexcept { return m_AMBIENCEVolume; }
    void SetAMBIENCEVolume(std::uint32_t value) noexcept { m_AMBIENCEVolume = value; }
    std::uint32_t GetVOICEVolume() const noexcept { return m_VOICEVolume; }
    void SetVOICEVolume(std::uint32_t value) noexcept { m_VOICEVolume = value; }
    std::uint32_t GetSEVolume() const noexcept { return m_SEVolume; }
    void SetSEVolume(std::uint32_t value) noexcept { m_SEVolume = value; }
    std::uint32_t GetVOICECHATVolume() const noexcept { return m_VOICECHATVolume; }
    void SetVOICECHATVolume(std::uint32_t value) noexcept { m_VOICECHATVolume = value; }

    // --- Input --------------------------------------------------------------
    bool IsVibration() const noexcept { return m_FlgVibration; }
    void SetVibration(bool value) noexcept { m_FlgVibration = value; }
    bool IsInputDelay() const noexcept { return m_FlgInputDelay; }
    void SetInputDelay(bool value) noexcept { m_FlgInputDelay = value; }
    // Online play's input delay in frames (0 to 30) and its kind (0 or 1).
    std::uint32_t GetInputDelayFrame() const noexcept { return m_InputDelayFrame; }
    void SetInputDelayFrame(std::uint32_t value) noexcept { m_InputDelayFrame = value; }
    std::uint32_t GetInputDelayType() const noexcept { return m_InputDelayType; }
    void SetInputDelayType(std::uint32_t value) noexcept { m_InputDelayType = value; }

    // --- Online profile -----------------------------------------------------
    std::uint32_t GetOnlineIcon() const noexcept { return m_OnlineIcon; }
    void SetOnlineIcon(std::uint32_t value) noexcept { m_OnlineIcon = value; }
    std::uint32_t GetOnlineMessage() const noexcept { return m_OnlineMessage; }
    void SetOnlineMessage(std::uint32_t value) noexcept { m_OnlineMessage = value; }
    const OnlineTeam& GetOnlineTeam() const noexcept { return m_OnlineTeam; }
    // The team's character IDs, -1 for an empty place.
    std::array<std::int32_t, kOnlineTeamSize> GetOnlineTeamCharacters() const noexcept
    {
        return {m_OnlineTeam[0].m_AvatarID, m_OnlineTeam[1].m_AvatarID, m_OnlineTeam[2].m_AvatarID};
    }
    // Entries outside 0 to 2 are ignored.
    void SetOnlineTeamEntry(int index, const OnlineTeamEntry& entry) noexcept;

    // --- Custom colours -----------------------------------------------------
    // Null for a character outside 0 to 37 or a slot outside 0 to 4.
    const CustomColor* FindCustomColor(int character, int slot) const noexcept;
    CustomColor* FindCustomColor(int character, int slot) noexcept;

    // The cheat switch: cleared by the defaults and by every load; read by
    // nothing.
    bool IsCheat() const noexcept { return m_FlgCheat; }
    void SetCheat(bool value) noexcept { m_FlgCheat = value; }

private:
    std::array<std::uint32_t, 2> m_CoinMode{};
    std::uint32_t m_BattleRoundTime = 0;
    std::uint32_t m_FrameRateMethod = 0;
    std::uint32_t m_BGRenderMethod = 0;
    std::uint32_t m_DisplayMode = 0;
    bool m_FlgContinueEnable = false;
    bool m_FlgSeparateCoinSlot = false;
    bool m_FlgFreePlay = false;
    bool m_FlgButtonPosSelect = false;
    std::uint32_t m_AvatarSelectTime = 0;
    std::uint32_t m_Language = 0;
    std::uint32_t m_Voice = 0;
    bool m_FlgAttractModeSound = false;
    bool m_FlgInputDelay = false;
    std::uint32_t m_Difficulty = 0;
    std::uint32_t m_TrainingLimit = 0;
    std::uint32_t m_VersusLimit = 0;
    bool m_FlgRarryMode = false;
    std::uint32_t m_BGMVolume = 0;
    std::uint32_t m_AMBIENCEVolume = 0;
    std::uint32_t m_VOICEVolume = 0;
    std::uint32_t m_SEVolume = 0;
    std::uint32_t m_VOICECHATVolume = 0;
    std::uint32_t m_Round = 0;
    bool m_FlgVibration = false;
    bool m_FlgOldBGM = false;
    std::int32_t m_Brightness = 0;
    std::uint32_t m_Scaling = 0;
    std::int32_t m_Resolution = 0;
    std::int32_t m_FullScreenResolution = 0;
    std::uint32_t m_OnlineIcon = 0;
    OnlineTeam m_OnlineTeam{};
    std::uint32_t m_OnlineMessage = 0;
    bool m_FlgCheat = false;
    std::uint32_t m_InputDelayFrame = 0;
    std::uint32_t m_InputDelayType = 0;
    std::array<std::array<CustomColor, kCustomSlotCount>, kCharacterCount> m_CustomColors{};
    std::uint32_t m_DefaultLanguage = kDefaultLanguage;
};

} // namespace application
