#pragma once

#include <cstdint>
#include "halde/HdArchivePlain.h"

#include <boost/serialization/nvp.hpp>

#include "app/core/RendererHook.h"

namespace application::collision {

// The clock of attack activations: one tick per displayed frame (after
// drawing) and per catch-up pass, so that re-simulated frames age stamps as
// the first simulation did; none in a frame in which an online battle waits
// for its peer. Frames only, never wall time; saved with battle
// snapshots. Game thread only.
class AgingTimer final : public RendererHook {
public:
    // The program's timer, built on first use.
    static AgingTimer& GetInstance();

    explicit AgingTimer(Renderer& renderer);

    void OnRendererEvent(int code) override;
    // Counts from 0 again (a battle's or a round's start), so that the tick
    // does not depend on how many frames came before. Stamps taken from the
    // old count must be forgotten with it.
    void Restart() noexcept { m_Tick = 0; }

    std::uint32_t m_Tick = 0;

    // The snapshot form: "m_Tick".
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        archive& boost::serialization::make_nvp("m_Tick", m_Tick);
    }
};

} // namespace application::collision

HD_ARCHIVE_PLAIN(application::collision::AgingTimer)
