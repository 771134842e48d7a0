#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"

namespace application {

// One movie being played, as the scripts control it. Players are made by
// the video factory; the movie decoding comes with the video layer.
class VideoPlayer : public halde::HdRefCountable<VideoPlayer, halde::HdAtomicInt> {
public:
    ~VideoPlayer() override = default;

    virtual bool IsReady() = 0;
    virtual bool IsEnd() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void SetVolume(float volume) = 0;
};

} // namespace application
