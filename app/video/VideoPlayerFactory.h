#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/video/VideoPlayer.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class MovieCaptions;

// What makes the players: the program's own implementation plays
// "video/" + name + ".wmv" on the wall clock; tests put in one on a clock
// they move.
class VideoPlayerFactoryImplBase {
public:
    virtual ~VideoPlayerFactoryImplBase() = default;
    // A new player for the movie, taking over its captions; never null.
    virtual VideoPlayerPtr Create(const std::string& name, std::unique_ptr<MovieCaptions> captions) = 0;
};

// The program's single video service: keeps the name of the next movie and
// observes the current player (one good movie at a time) without owning it.
// Game thread only.
class VideoPlayerFactory {
public:
    // "ja", "en", "zhCN", "zhTW", "fr", "it", "de", "es", "ko".
    static constexpr int kLanguageCount = 9;

    static VideoPlayerFactory& GetInstance();

    VideoPlayerFactory(const VideoPlayerFactory&) = delete;
    VideoPlayerFactory& operator=(const VideoPlayerFactory&) = delete;

    void SetName(std::string name) { m_Name = std::move(name); }
    const std::string& GetName() const noexcept { return m_Name; }

    // Null while a good player is current. Otherwise a new player with the
    // captions of the owner's language requested; a good one becomes the
    // current player at the BGM volume's factor. Not-good players are
    // returned too.
    VideoPlayerPtr CreatePlayer();
    // The current player is alive and good.
    bool IsCurrentPlayerGood() const;
    // Null when there is none or it is gone.
    VideoPlayerPtr GetCurrentPlayer() const;

    // Replaces the implementation; answers the previous one.
    std::unique_ptr<VideoPlayerFactoryImplBase> SetImpl(std::unique_ptr<VideoPlayerFactoryImplBase> impl);

    // The caption file's language code for a language index ("en" for an
    // index out of range).
    static const char* GetLanguageCode(std::uint32_t language) noexcept;
    // The volume factor of a BGM volume level (0 to 20): level * 0.43 / 15.
    static float GetVolumeFactor(std::uint32_t bgmVolume) noexcept;

private:
    VideoPlayerFactory();

    std::unique_ptr<VideoPlayerFactoryImplBase> m_Impl;
    std::string m_Name;
    halde::HdRefCountablePtr<VideoPlayer::WeakProxy> m_CurrentPlayer;
};

// The program's implementation: a VideoPlayer_Impl on the steady clock.
class VideoPlayerFactory_Impl final : public VideoPlayerFactoryImplBase {
public:
    VideoPlayerPtr Create(const std::string& name, std::unique_ptr<MovieCaptions> captions) override;
};

} // namespace application
