#pragma once

#include <cstdint>

namespace application {

// The features of one named render target as SceneConfig.RTFeature makes
// them: the block of an RTFeature userdata. The feature id is the target's
// index everywhere else (draw methods, draw-order layers, NamedRTFactory).
struct RTFeature {
    // Format codes as the device takes them.
    static constexpr std::int32_t kPixelFormatA8R8G8B8 = 1;
    static constexpr std::int32_t kDepthNone = 0;
    static constexpr std::int32_t kDepthD16 = 1;
    static constexpr std::int32_t kDepthD24S8 = 2;

    std::int32_t m_FeatureId = 0;        // 1 for the first feature of the process, never reused
    std::int32_t m_SurfaceCount = 1;     // colour surfaces, 1 to 4
    std::int32_t m_Width = 1280;
    std::int32_t m_Height = 720;
    std::int32_t m_PixelFormat = kPixelFormatA8R8G8B8;
    std::int32_t m_DepthFormat = kDepthNone;
    std::uint32_t m_ClearColour = 0xFFFFFFFFu; // packed, bytes R, G, B, A
    float m_ClearDepth = 0.0f;
    std::uint8_t m_ClearStencil = 0;
    std::uint8_t m_ClearFlags = 0;       // HdClearFlags
    bool m_FlgKeepContents = false;
    float m_ScaleLimit = 0.5f;

    // Limits of what a script may ask for.
    static constexpr std::int32_t kMaxSurfaceCount = 4;
    static constexpr std::int32_t kMaxSize = 8192;
    // Named render targets a process can declare.
    static constexpr std::int32_t kMaxSlots = 256;

    // The next feature id of the process: 1, 2, 3, ...
    static std::int32_t TakeNextFeatureId() noexcept;

    // Feature ids count every feature a script ever made, so a script that
    // makes features in a loop would make them huge. The index of a target
    // everywhere else (draw methods, draw-order layers, NamedRTFactory) is
    // therefore a dense slot: 1, 2, 3 ... in the order features are first
    // declared; a feature declared again keeps its slot. AssignSlot answers
    // 0 when all kMaxSlots are taken; FindSlot answers 0 for a feature never
    // declared. Game thread only.
    static std::int32_t AssignSlot(std::int32_t featureId);
    static std::int32_t FindSlot(std::int32_t featureId);
};

} // namespace application
