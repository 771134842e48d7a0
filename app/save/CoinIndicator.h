#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The front-panel coin and credit indicator: the switches that the storage
// obeys, the current scene mode, the signed-in users and the primary
// controller's user.
//
// Automatic saving (start-up reads it before it preloads the profile; with
// it off nothing is read or written) and replay saving are on from the
// start.
class CoinIndicator {
public:
    // One entry of the scene-mode table.
    struct SceneModeEntry {
        std::string_view m_Name;
        int m_Id;
    };

    static constexpr int kSceneModeNone = 0;
    static constexpr std::size_t kSceneModeCount = 24;
    // The scene modes by name; "online" and "invited_room" are both mode 8.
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

    // One signed-in user: the Input it plays with.
    struct UserSlot {
        halde::HdRefCountablePtr<Input> m_Input;
    };

    static CoinIndicator& GetInstance();

    CoinIndicator() = default;
    CoinIndicator(const CoinIndicator&) = delete;
    CoinIndicator& operator=(const CoinIndicator&) = delete;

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

    void AddUser(halde::HdRefCountablePtr<Input> input) { m_Users.push_back({std::move(input)}); }
    int GetUserCount() const noexcept { return static_cast<int>(m_Users.size()); }
    // A new reference to a user slot's Input: slot 0 and up from the users,
    // a negative slot is a port of the input root. Null when there is none.
    halde::HdRefCountablePtr<Input> GetUserInput(int slot) const;

    // The display-flag byte; bit 0x02: the screen-text font is installed.
    std::uint8_t GetDisplayFlags() const noexcept { return m_DisplayFlags; }
    void SetDisplayFlags(std::uint8_t flags) noexcept { m_DisplayFlags = flags; }

    // The primary controller's user id; -1 until a primary user is known.
    int GetPrimaryUserId() const noexcept { return m_PrimaryUserId; }
    void SetPrimaryUserId(int userId) noexcept { m_PrimaryUserId = userId; }

    // Whether the front panel shows the demonstration text (attract play):
    // the battle then keeps the pads still.
    bool IsDemonstrationTextShown() const noexcept { return m_FlgDemonstrationText; }
    void SetDemonstrationTextShown(bool shown) noexcept { m_FlgDemonstrationText = shown; }

private:
    bool m_FlgAutoSave = true;
    bool m_FlgSaveReplay = true;
    std::uint8_t m_DisplayFlags = 0;
    int m_SceneMode = kSceneModeNone;
    std::vector<UserSlot> m_Users;
    int m_PrimaryUserId = -1;
    bool m_FlgDemonstrationText = false;
};

} // namespace application
