#pragma once

#include <string>

#include "app/video/VideoPlayer.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// Makes the movie players. It keeps the name of the next movie
// ("video/" + name + ".wmv"); until the video layer exists it makes no
// player, so there is never a current one. Game thread only.
class VideoPlayerFactory {
public:
    static VideoPlayerFactory& GetInstance();

    VideoPlayerFactory(const VideoPlayerFactory&) = delete;
    VideoPlayerFactory& operator=(const VideoPlayerFactory&) = delete;

    void SetName(std::string name) { m_Name = std::move(name); }
    const std::string& GetName() const noexcept { return m_Name; }
    // The path the next player plays.
    std::string GetMoviePath() const { return "video/" + m_Name + ".wmv"; }

    // A counted reference to the current player, held for the duration of a
    // call; null when there is none or it is gone.
    halde::HdRefCountablePtr<VideoPlayer> GetCurrentPlayer() const { return m_CurrentPlayer; }
    // A current player exists and was built successfully.
    bool IsCurrentPlayerGood() const noexcept { return static_cast<bool>(m_CurrentPlayer); }

private:
    VideoPlayerFactory() = default;

    std::string m_Name;
    halde::HdRefCountablePtr<VideoPlayer> m_CurrentPlayer;
};

} // namespace application
