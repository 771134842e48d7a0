#pragma once

#include <array>
#include <cstdint>

#include "app/scene/SceneShaderMatrix.h"

namespace application {

// The battle camera as the animation objects need it: its fighter
// projection, which every object takes as its default projection matrix,
// and the zoom requests of the objects' deferred zooms. Tracking, quakes and
// the projections' values come with the battle; of the quakes and the
// tracking fix only the records the objects start are here. Game thread only.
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

    // One of the camera's two quake records as StartQuake last set it.
    struct QuakeRecord {
        float m_Strength = 0.0f;
        float m_Spread = 0.0f;
        int m_Frames = 0;
        float m_Extra = 0.0f;
        int m_StartCount = 0;
    };

    static BattleCamera& GetInstance();

    // The first record shakes for the fighters' quake options, the second
    // for the heavy ones.
    static QuakeRecord& GetFirstQuake();
    static QuakeRecord& GetSecondQuake();
    static void StartQuake(QuakeRecord& record, float strength, float spread, int frames, float extra);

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

    // Frames during which the camera keeps its tracking fixed (compared
    // unsigned).
    std::uint32_t m_TrackFixFrameCount = 0;

private:
    // First member: objects bind it as vertex constants 4 to 7.
    SceneShaderMatrixPtr m_FighterProjection = halde::MakeRefCounted<SceneShaderMatrix>();
    ZoomRequest m_LastZoomRequest;
    int m_ZoomRequestCount = 0;
    std::array<float, 3> m_Focus{};
};

} // namespace application
