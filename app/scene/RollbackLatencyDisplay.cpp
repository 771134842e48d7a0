/*
 * Answers with the installed display, or with a built-in stand-by while none is installed.
 */
#include "app/scene/RollbackLatencyDisplay.h"

namespace application {

namespace {

// Until the rollback layer exists there is no latency to show.
class NullRollbackLatencyDisplay final : public RollbackLatencyDisplay {
public:
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override
    {
        // Made once and kept, so callers see the same updater on every call.
        if (!m_Updater) m_Updater = halde::MakeRefCounted<NullFrameUpdater>();
        return m_Updater;
    }

private:
    halde::HdRefCountablePtr<FrameUpdater> m_Updater;
};

// Not owned: a display must be uninstalled with Install(nullptr) or replaced before it is
// destroyed.
RollbackLatencyDisplay* g_InstalledDisplay = nullptr;

} // namespace

RollbackLatencyDisplay& RollbackLatencyDisplay::GetInstance()
{
    static NullRollbackLatencyDisplay nullDisplay;
    return g_InstalledDisplay ? *g_InstalledDisplay : nullDisplay;
}

void RollbackLatencyDisplay::Install(RollbackLatencyDisplay* display) noexcept { g_InstalledDisplay = display; }

} // namespace application
