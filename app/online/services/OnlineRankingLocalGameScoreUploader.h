#pragma once

#include <cstdint>

namespace application {

// The time-attack score uploader as the game's scripts reach it.
class OnlineRankingLocalGameScoreUploader {
public:
    virtual ~OnlineRankingLocalGameScoreUploader() = default;

    // Whether uploads are still on their way.
    virtual bool IsBusy() const = 0;
    virtual std::int32_t GetLastError() const = 0;
    // Posts a time-attack score for a character (-1: none).
    virtual void Upload(std::int32_t score, std::int32_t character) = 0;
};

} // namespace application
