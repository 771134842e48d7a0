#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace application {

// What the host of a watched lobby match keeps of its select scenes for its
// watchers: how far the scenes have gone and both sides' input words of
// each scene, filled by the battle frame by frame. The battle writes on the
// game thread while the slots read them in their steps, so everything here
// is used under m_Mutex.
struct OnlineWatchGameHostState {
    // Select-scene phases.
    static constexpr std::int32_t kPhaseNone = 0;
    static constexpr std::int32_t kPhaseCharaSelectRunning = 1;
    static constexpr std::int32_t kPhaseCharaSelectOver = 2;
    static constexpr std::int32_t kPhaseOrderSelectRunning = 3;
    // Above this the order select is over.
    static constexpr std::int32_t kPhaseOrderSelectOver = 4;

    static constexpr int kSceneCharaSelect = 0;
    static constexpr int kSceneOrderSelect = 1;

    using SideWords = std::array<std::vector<std::uint32_t>, 2>;

    void Reset()
    {
        std::lock_guard lock(m_Mutex);
        m_SelectScenePhase = kPhaseNone;
        ClearSelectWords();
    }

    // Empties both scenes' queues of both sides: the next game's select
    // scenes start from their first frame.
    void ClearSelectWords()
    {
        std::lock_guard lock(m_Mutex);
        for (SideWords& scene : m_SelectWords) {
            for (std::vector<std::uint32_t>& words : scene) words.clear();
        }
    }

    // The scene (kSceneCharaSelect or kSceneOrderSelect) running in
    // `phase`; none while no scene runs.
    static std::optional<int> RunningScene(std::int32_t phase)
    {
        if (phase == kPhaseCharaSelectRunning) return kSceneCharaSelect;
        if (phase == kPhaseOrderSelectRunning) return kSceneOrderSelect;
        return std::nullopt;
    }

    std::recursive_mutex m_Mutex;
    std::int32_t m_SelectScenePhase = kPhaseNone;      // under m_Mutex
    std::array<SideWords, 2> m_SelectWords{};           // under m_Mutex
};

} // namespace application
