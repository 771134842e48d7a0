#include "app/io/FilePollableSet.h"

#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"

namespace application {

// Watches its set once a frame, after drawing.
class FilePollableSet::PollChecker final : public RendererHook {
public:
    explicit PollChecker(FilePollableSet& set) : m_Set(&set) { JoinRendererList(Renderer::kHookAfterDraw); }

    // May delete this checker.
    void OnRendererEvent(int) override { m_Set->DropSettledLoads(); }

private:
    FilePollableSet* m_Set;
};

FilePollableSet::FilePollableSet() = default;

FilePollableSet::~FilePollableSet()
{
    m_Checker.reset();
    m_Loads.clear();
}

void FilePollableSet::Add(const FileContentsRef& load)
{
    if (!load) return;
    const int state = load->GetState();
    if (state == kPollStateLoaded) return;
    if (state == kPollStateFailed) {
        m_FlgFailed = true;
        return;
    }
    m_Loads.try_emplace(load->Describe(), load);
    StartChecker();
}

void FilePollableSet::StartChecker()
{
    if (m_Loads.empty() || m_Checker) return;
    m_Checker = std::make_unique<PollChecker>(*this);
}

void FilePollableSet::DropSettledLoads()
{
    // A load that fails here leaves the set without setting the failed flag;
    // owners that must know look at their own references.
    std::erase_if(m_Loads, [](const auto& entry) {
        const int state = entry.second.GetState();
        return state == kPollStateLoaded || state == kPollStateFailed;
    });
    if (m_Loads.empty()) m_Checker.reset();
}

} // namespace application
