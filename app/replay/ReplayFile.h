#pragma once

namespace application {

// The replay singleton as the frame loop sees it: replay fast-forward asks for
// extra simulated frames, which the next frame runs as catch-up passes.
class ReplayFile {
public:
    static ReplayFile& GetInstance();

    ReplayFile(const ReplayFile&) = delete;
    ReplayFile& operator=(const ReplayFile&) = delete;

    // Returns the pending catch-up pass count and sets it to 0, so that each
    // request is run once. Game thread only.
    int TakePendingCatchUpPasses() noexcept;

    void SetPendingCatchUpPasses(int passes) noexcept { m_PendingCatchUpPasses = passes; }

private:
    ReplayFile() = default;

    int m_PendingCatchUpPasses = 0;
};

} // namespace application
