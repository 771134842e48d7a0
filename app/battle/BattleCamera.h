#pragma once

#include <array>
#include <cstdint>

#include "app/scene/SceneShaderMatrix.h"

namespace application {

// The battle camera as the animation objects need it: its fighter
// projection, which every object takes as its default projection matrix,
// and the zoom requests of the objects' deferred zooms. Tracking, quakes and
// the projections' values come with the battle. Game thread only.
class BattleCamera {
public:
    // One zoom request as RequestZoom received it.
    struct ZoomRequest {
        float m_Scale = 1.0f;
        std::uint8_t m_FocusMask = 0; // bit 0 side 0, bit 1 side 1
        std::int16_t m_Time = 0;
        int m_Duration = 0;
        int m_Hold = 0;
    };

    static BattleCamera& GetInstance();

    // The shader parameter "battle_projection_fighter".
    const SceneShaderMatrixPtr& GetFighterProjection() const noexcept { return m_FighterProjection; }

    void RequestZoom(float scale, std::uint8_t focusMask, std::int16_t time, int duration, int hold);

    // The last request, and how many arrived since the camera was made.
    const ZoomRequest& GetLastZoomRequest() const noexcept { return m_LastZoomRequest; }
    int GetZoomRequestCount() const noexcept { return m_ZoomRequestCount; }
    void ClearZoomRequests() noexcept;

    // Puts the camera back on a focus point; x is kept within the stage's
    // scroll range.
    void Reset(float x, float y, float z) noexcept;
    const std::array<float, 3>& GetFocus() const noexcept { return m_Focus; }

    static constexpr float kFocusLimitX = 426.0f;

private:
    // First member: objects bind it as vertex constants 4 to 7.
    SceneShaderMatrixPtr m_FighterProjection = halde::MakeRefCounted<SceneShaderMatrix>();
    ZoomRequest m_LastZoomRequest;
    int m_ZoomRequestCount = 0;
    std::array<float, 3> m_Focus{};
};

} // namespace application
