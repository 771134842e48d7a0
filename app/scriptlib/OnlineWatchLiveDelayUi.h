#pragma once

#include <cstdint>

namespace application {

class OnlineMatching;

// The watched match's live delay as the watching screen shows it
// ("eventSetLiveDelay", whole seconds): how far the frames played trail the
// frames that have arrived, counting the arrived frames of later rounds
// once the round played has arrived whole, and the select scene's delay
// in the first round. Below two seconds it shows 0.
class OnlineWatchLiveDelayUi {
public:
    // The battle's state the delay is measured against: the round played (1
    // to 5) and the larger of the two sides' played frames.
    struct Playback {
        std::int32_t m_Round = 0;
        std::uint32_t m_PlayedFrame = 0;
    };
    // The running battle's round and played frames.
    static Playback ReadPlayback();

    // The seconds shown for `playback`.
    static std::int32_t ComputeSeconds(const OnlineMatching& matching, const Playback& playback);
    // Sends "eventSetLiveDelay" with them.
    void Update(const OnlineMatching& matching, const Playback& playback);
};

} // namespace application
