#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"
#include "halde/platform/TextureBase.h"

namespace application {

// One movie being played: the movie node holds it and has it fill the plane
// textures each frame; the scripts control the current one through the
// factory. Game thread only.
class VideoPlayer : public halde::SmallObject, public halde::HdRefCountable<VideoPlayer, halde::HdAtomicInt> {
public:
    class WeakProxy;

    VideoPlayer();
    // Clears the weak proxy.
    ~VideoPlayer() override;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // The movie opened and is running (or paused).
    virtual bool IsGood() const = 0;
    // Brings the plane textures (Y, U, V) to the frame's sizes, copies the
    // current frame into them and draws the captions.
    virtual void Update(halde::platform::TexturePtr& y, halde::platform::TexturePtr& u,
                        halde::platform::TexturePtr& v) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Not good, or started after its captions were ready.
    virtual bool IsReady() const = 0;
    // Not good, or the movie has ended (at this call or an earlier one).
    virtual bool IsEnd() = 0;
    // The volume factor, 0 to 1.
    virtual float GetVolume() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void GetFrameSize(int& width, int& height) const = 0;

    WeakProxy& GetWeakProxy() const noexcept { return *m_Proxy; }

private:
    halde::HdRefCountablePtr<WeakProxy> m_Proxy;
};

// Points at its player until the player dies.
class VideoPlayer::WeakProxy final : public halde::SmallObject, public halde::HdRefCountable<WeakProxy, int> {
public:
    explicit WeakProxy(VideoPlayer* owner) noexcept : m_Owner(owner) {}
    VideoPlayer* Get() const noexcept { return m_Owner; }

private:
    friend class VideoPlayer;
    VideoPlayer* m_Owner;
};

using VideoPlayerPtr = halde::HdRefCountablePtr<VideoPlayer>;

} // namespace application
