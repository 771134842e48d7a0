#pragma once

#include <cstdint>

namespace application {

// The time-attack score uploader as the game's scripts reach it.
class OnlineRankingLocalGameScoreUploader {
public:
    // The uploader the scripts use: the one a test has put in place, else
    // the program's (OnlineRankingLocalGameScoreUploaderImpl).
    static OnlineRankingLocalGameScoreUploader& GetInstance();

    virtual ~OnlineRankingLocalGameScoreUploader() = default;

    // Whether uploads are still on their way.
    virtual bool IsBusy() const = 0;
    virtual std::int32_t GetLastError() const = 0;
    // Posts a time-attack score for a character (-1: none).
    virtual void Upload(std::int32_t score, std::int32_t character) = 0;
};

// Puts another uploader in place of the program's while it lives (tests);
// the one before it comes back afterwards.
class ScopedOnlineRankingLocalGameScoreUploader {
public:
    explicit ScopedOnlineRankingLocalGameScoreUploader(OnlineRankingLocalGameScoreUploader& uploader);
    ~ScopedOnlineRankingLocalGameScoreUploader();
    ScopedOnlineRankingLocalGameScoreUploader(const ScopedOnlineRankingLocalGameScoreUploader&) = delete;
    ScopedOnlineRankingLocalGameScoreUploader& operator=(const ScopedOnlineRankingLocalGameScoreUploader&) = delete;

private:
    OnlineRankingLocalGameScoreUploader* m_Previous;
};

} // namespace application
