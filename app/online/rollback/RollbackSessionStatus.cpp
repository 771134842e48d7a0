/*
 * Supplies the idle answers of a session status: clock stopped, no scene, zero frames and -1 for
 * the unmeasured round trip. NotRunning hands out one constant instance, which callers can share
 * because it holds no state.
 */
#include "app/online/rollback/RollbackSessionStatus.h"

namespace application {

namespace {

class NotRunningStatus final : public RollbackSessionStatus {
public:
    bool IsMatchClockRunning() const override { return false; }
    std::string_view GetSceneName() const override { return {}; }
    bool IsMainContextInMatch() const override { return false; }
    std::int32_t GetRoundTripMs() const override { return -1; }
    std::int32_t GetRollbackFrames() const override { return 0; }
    std::int32_t GetDisplayedDelay() const override { return 0; }
};

} // namespace

const RollbackSessionStatus& RollbackSessionStatus::NotRunning()
{
    static const NotRunningStatus status;
    return status;
}

} // namespace application
