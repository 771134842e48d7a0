#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/Input.h"
#include "app/input/InputHook.h"
#include "app/input/InputReader.h"
#include "app/save/CoinIndicatorEnvironment.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class InputRoot;

// The arcade front panel: for each side whether a player may insert a coin,
// has a credit, may press start, plays, is the champion or the challenger,
// with the matching state text sent to the battle display; the signed-in
// users and the primary user who leads the menus; the blinking press-start
// and demonstration texts; games started from credits; coins, service
// credits and plays counted into the book-keeping; the current scene mode;
// and the switches that the storage obeys.
//
// It is an input hook: once per input frame, after the battle's hooks (start-
// up builds it before them), it takes the users from ports 0 and 1 once the
// screen-text drawer is ready (and again after CoinVisible asks for it),
// lets a title-screen press make user 0 the primary user and a held start
// join an arcade game, counts down please-wait, computes both sides' states
// and texts, blinks the overlay texts and then updates every user's reader
// and the primary reader, so that scripts see this frame's presses. What it
// needs of the battle, the texts and the sound engine it asks of its
// environment (CoinIndicatorEnvironment). It changes the battle only through
// the profile's game-state transition.
//
// Automatic saving (start-up reads it before it preloads the profile; with
// it off nothing is read or written) and replay saving are on from the
// start. Game thread only.
class CoinIndicator final : public InputHook {
public:
    // One entry of the scene-mode table.
    struct SceneModeEntry {
        std::string_view m_Name;
        int m_Id;
    };

    static constexpr int kSceneModeNone = 0;
    static constexpr int kSceneModeTitle = 1;
    static constexpr std::size_t kSceneModeCount = 24;
    // The scene modes by name, searched in this order; "online" and
    // "invited_room" are both mode 8.
    static constexpr std::array<SceneModeEntry, kSceneModeCount> kSceneModes = {{
        {"", 0},
        {"title", 1},
        {"main", 2},
        {"tutorial", 3},
        {"arcade", 4},
        {"story", 5},
        {"versus", 6},
        {"practice", 7},
        {"online", 8},
        {"invited_room", 8},
        {"replay", 9},
        {"garrely", 10},
        {"mission", 11},
        {"trial", 12},
        {"timeattack", 13},
        {"survival", 14},
        {"customize", 15},
        {"player_data", 16},
        {"store", 17},
        {"option", 18},
        {"entry_team", 19},
        {"cheat_battle", 20},
        {"online_arcade", 21},
        {"online_practice", 22},
    }};

    // Bits of the display-flag byte.
    static constexpr std::uint8_t kFlagSetUp = 0x01;
    // The credit texts are rebuilt on the next frame (also asked for when the
    // screen-text font changes).
    static constexpr std::uint8_t kFlagRebuildCreditTexts = 0x02;
    static constexpr std::uint8_t kFlagPleaseWait = 0x04;
    static constexpr std::uint8_t kFlagBattleIndication = 0x08;
    static constexpr std::uint8_t kFlagResultSceneIndication = 0x10;
    static constexpr std::uint8_t kFlagFreePlay = 0x20;

    static constexpr int kSideCount = 2;
    // The blinking cycle of the indications, in frames.
    static constexpr std::uint32_t kBlinkFrames = 120;

    // The side states (GetSideState).
    enum SideState : std::int32_t {
        kStateNone = 0,
        kStateNoCredit = 1,
        kStateCredit = 2,
        kStateCoins = 3,
        kStateFreePlay = 4,
        kStatePleaseWait = 5,
        kStateGameOver = 6,
        kStateScore = 7,
        kStateChampion = 8,
        kStateChallenger = 9,
        kStateTimeAttack = 10,
        kStateSurvival = 11,
        kStateUnused = 12,
        kStateRecording = 13,
        kStatePlayingBack = 14,
        kStateReplay = 15,
    };

    // One side of the front panel.
    struct SideRecord {
        // What the side shows (SideState).
        std::int32_t m_State = kStateNone;
        // Whether the side's indication is shown at all.
        bool m_FlgEnabled = true;
        // Kept empty: the side's texts go to the battle display instead.
        std::unique_ptr<CoinIndicatorEnvironment::Text> m_CreditText;
    };

    static CoinIndicator& GetInstance();

    // Joins the program's input root and asks the installed environment.
    CoinIndicator();
    explicit CoinIndicator(InputRoot& root);
    // Asks the given environment (kept alive by the caller) instead.
    CoinIndicator(InputRoot& root, CoinIndicatorEnvironment& environment);
    ~CoinIndicator() override;
    CoinIndicator(const CoinIndicator&) = delete;
    CoinIndicator& operator=(const CoinIndicator&) = delete;

    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& /*root*/) override {}
    // Plays the coin sound; for side 0 or 1 counts the coins of the slot into
    // today's and this month's book-keeping.
    void OnCoinIn(InputRoot& root, int side, int coinSlot, int count) override;
    // Plays the coin sound and counts one service credit.
    void OnServiceCoin(InputRoot& root, int value) override;

    bool IsAutoSave() const noexcept { return m_FlgAutoSave; }
    void SetAutoSave(bool autoSave) noexcept { m_FlgAutoSave = autoSave; }
    bool IsSaveReplay() const noexcept { return m_FlgSaveReplay; }
    void SetSaveReplay(bool saveReplay) noexcept { m_FlgSaveReplay = saveReplay; }

    // The id of a scene-mode name; -1 for a name the table lacks.
    static int FindSceneModeId(std::string_view name) noexcept;

    int GetSceneMode() const noexcept { return m_SceneMode; }
    void SetSceneMode(int id) noexcept { m_SceneMode = id; }
    // Whether the current mode is the one the table gives that name; false
    // for a name the table lacks.
    bool IsSceneMode(std::string_view name) const noexcept
    {
        const int id = FindSceneModeId(name);
        return id >= 0 && id == m_SceneMode;
    }

    // --- Users ----------------------------------------------------------
    // Appends a user slot reading the Input from its current action bits.
    void AddUser(halde::HdRefCountablePtr<Input> input);
    void ClearUsers() noexcept { m_Users.clear(); }
    int GetUserCount() const noexcept { return static_cast<int>(m_Users.size()); }
    // A user slot's reader; null outside the slots.
    const InputReader* GetUserReader(int slot) const noexcept;
    // A new reference to a user slot's Input: slot 0 and up from the users,
    // a negative slot is a port of the input root. Null when there is none.
    halde::HdRefCountablePtr<Input> GetUserInput(int slot) const;

    // The primary user's slot; -1 while there is none.
    int GetPrimaryUserId() const noexcept { return m_PrimaryUserId; }
    void SetPrimaryUserId(int userId) noexcept { m_PrimaryUserId = userId; }
    const InputReader& GetPrimaryReader() const noexcept { return m_PrimaryReader; }
    // Makes an existing user slot the primary user, its reader starting
    // afresh on that slot's Input. A slot outside the users changes nothing.
    // Returns the primary user afterwards.
    int SetPrimaryUser(int slot);
    // No primary user; the primary reader starts afresh on the input root's
    // answer for no port (none).
    void ReleasePrimaryUser();

    // Coins and credits that the device of user slot side reports; 0 without
    // such a user or device.
    int GetPlayerCoin(int side) const;
    int GetPlayerCredit(int side) const;
    // Starts side 0 or 1's game with the Input of user slot side (Auto) or
    // of the given slot (Arcade): the side must show at most game over and
    // not please-wait (game over only once please-wait ended); when the
    // profile then has the side playing, the device takes one credit, one
    // play is counted and the credit texts are rebuilt next frame. False
    // without that Input or when the side did not start.
    bool AutoGameStart(int side);
    bool ArcadeGameStart(int side, int slot);

    // What side 0 or 1 shows now, from the battle's game states, the coins,
    // credits and owner settings, and the scene mode.
    int GetSideState(int side) const;
    // Sends the text of the side's recorded state to the battle display;
    // nothing while the translator is not ready.
    void ShowSideState(int side);
    // The playing side's score, with its consecutive wins when it has any.
    void ShowScoreText(int side);
    // Replaces both sides' credit texts with new empty ones.
    void BuildCreditTexts();

    // The overlay texts: the old one is released, and for show a new one is
    // made, blinking with the frame counter.
    void DemonstrationIndicate(bool show);
    void PressStartIndicate(bool show);
    // Whether the overlay is asked for (also while no text can be drawn).
    bool HasDemonstrationText() const noexcept { return m_FlgDemonstrationText; }
    bool HasPressStartText() const noexcept { return m_FlgPressStartText; }

    // --- Indications ----------------------------------------------------
    // side 0 or 1.
    SideRecord& GetSide(int side) noexcept { return m_Sides[static_cast<std::size_t>(side & 1)]; }
    const SideRecord& GetSide(int side) const noexcept { return m_Sides[static_cast<std::size_t>(side & 1)]; }

    // The display-flag byte (the kFlag bits).
    std::uint8_t GetDisplayFlags() const noexcept { return m_DisplayFlags; }
    void SetDisplayFlags(std::uint8_t flags) noexcept { m_DisplayFlags = flags; }
    void SetDisplayFlag(std::uint8_t bit, bool on) noexcept;

    std::uint32_t GetPleaseWaitFrames() const noexcept { return m_PleaseWaitFrames; }
    void SetPleaseWaitFrames(std::uint32_t frames) noexcept { m_PleaseWaitFrames = frames; }
    // The blinking frame counter, 0 to kBlinkFrames - 1.
    std::uint32_t GetFrameCounter() const noexcept { return m_FrameCounter; }
    void SetFrameCounter(std::uint32_t frames) noexcept { m_FrameCounter = frames % kBlinkFrames; }

    // Overlay colours while shown; hidden they are fully transparent.
    static constexpr std::uint32_t kDemonstrationColor = 0xFFFFFF00u;
    static constexpr std::uint32_t kPressStartColor = 0xFFFFFFFFu;
    // The last frame of the cycle's hidden part.
    static constexpr std::uint32_t kBlinkHiddenLast = 60;

    bool IsCreditDisplay() const noexcept { return m_FlgCreditDisplay; }
    void SetCreditDisplay(bool on) noexcept { m_FlgCreditDisplay = on; }
    bool IsPauseMenuOpen() const noexcept { return m_FlgPauseMenu; }
    void SetPauseMenuOpen(bool open) noexcept { m_FlgPauseMenu = open; }

    // The time-attack mode's base time, which the scripts store and read.
    std::int32_t GetTimeAttackBaseTime() const noexcept { return m_TimeAttackBaseTime; }
    void SetTimeAttackBaseTime(std::int32_t time) noexcept { m_TimeAttackBaseTime = time; }

private:
    using Text = CoinIndicatorEnvironment::Text;

    CoinIndicatorEnvironment& Environment() const;
    void SetUp(InputRoot& root);
    void CheckJoin();
    void CheckTitleJoin();
    void CheckArcadeJoin();
    bool StartGame(int side, const halde::HdRefCountablePtr<Input>& input);
    void UpdateSideStates();
    void Blink();
    bool IsPleaseWaitActive() const noexcept;
    std::string FormatStateText(int side, int state) const;

    InputRoot& m_Root;
    // Null: the installed one, asked at every call.
    CoinIndicatorEnvironment* m_Environment = nullptr;
    std::vector<InputReader> m_Users;
    std::array<SideRecord, kSideCount> m_Sides{};
    std::unique_ptr<Text> m_DemonstrationText;
    std::unique_ptr<Text> m_PressStartText;
    bool m_FlgDemonstrationText = false;
    bool m_FlgPressStartText = false;
    int m_PrimaryUserId = -1;
    std::uint32_t m_FrameCounter = 0;
    std::uint32_t m_PleaseWaitFrames = 0;
    std::uint8_t m_DisplayFlags = 0;
    bool m_FlgCreditDisplay = false;
    std::unique_ptr<CoinIndicatorEnvironment::Sound> m_Sound;
    InputReader m_PrimaryReader;
    int m_SceneMode = kSceneModeNone;
    bool m_FlgPauseMenu = false;
    std::int32_t m_TimeAttackBaseTime = 0;
    bool m_FlgAutoSave = true;
    bool m_FlgSaveReplay = true;
};

} // namespace application
