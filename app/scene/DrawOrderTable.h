#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/core/FrameUpdater.h"
#include "app/scene/SceneDraw.h"
#include "halde/HdDeviceTypes.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/RenderTargetBase.h"

namespace halde {
class HdDevice;
}

namespace application {

// The draws of one frame, sorted by render target and priority. Nodes add
// their draws while the scenes update; once per drawn frame the Renderer
// (this is its draw updater) draws the layers of the named render targets,
// each into its target, then the layer of the main target. Within a layer
// draws run in priority order and, within one priority, in submission
// order. The scene manager clears the table after drawing unless the game is
// paused, so a paused game draws its last frame again. Game thread only.
class DrawOrderTable final : public FrameUpdater {
public:
    static constexpr int kBucketCount = 32;
    // Bucket b holds priority b - 16; lower and higher priorities share the
    // first and last bucket.
    static constexpr int kPriorityOffset = 16;
    static constexpr int kReservedLayers = 64;
    // Drawn when nothing was submitted: opaque black, colour only.
    static constexpr halde::HdClearRecord kEmptyFrameClear{0xff000000u, 1.0f, 0, halde::kClearColour};

    // The main target is the device's placeholder render target, whose
    // selection makes the frame (back-buffer) target current.
    DrawOrderTable();
    explicit DrawOrderTable(halde::platform::RenderTargetPtr mainTarget);
    ~DrawOrderTable() override;
    DrawOrderTable(const DrawOrderTable&) = delete;
    DrawOrderTable& operator=(const DrawOrderTable&) = delete;

    // Queues the draw in the layer of its draw method's render target, at
    // the back of its priority's bucket or at the front. Returns the queued
    // draw, or null for a null draw, a draw without draw method or a draw
    // method with a negative target index (nothing is queued).
    SceneDraw* Add(const SceneDrawPtr& draw, std::int32_t priority, bool front);

    // Draws everything queued (the Renderer's draw step, between the start
    // and the end of the device's scene).
    void DrawAll(halde::HdDevice* device);
    // Draws one layer into whatever target is current.
    void DrawLayer(halde::HdDevice& device, int layer);
    // Removes every layer and every queued reference.
    void Clear();

    // FrameUpdater: DrawAll.
    void Update(halde::HdDevice* device) override { DrawAll(device); }

    // Layers in use: one more than the highest target index queued since the
    // last Clear, 0 when empty.
    int GetLayerCount() const noexcept { return m_LayerCount; }
    // Draws queued in a layer.
    int CountDraws(int layer) const;

    static int GetBucketIndex(std::int32_t priority) noexcept;

private:
    // Front insertions are kept apart (newest last) so that both ends of a
    // bucket take an insertion in constant time and the storage is reused
    // from frame to frame.
    struct Bucket {
        std::vector<SceneDrawPtr> m_Front;
        std::vector<SceneDrawPtr> m_Back;
        int GetCount() const noexcept { return static_cast<int>(m_Front.size() + m_Back.size()); }
    };
    using Layer = std::array<Bucket, kBucketCount>;

    halde::platform::RenderTargetPtr m_MainTarget;
    // Storage of layers 0 .. m_LayerCount - 1; layers beyond are kept empty
    // for reuse.
    std::vector<Layer> m_Layers;
    int m_LayerCount = 0;
};

using DrawOrderTablePtr = halde::HdRefCountablePtr<DrawOrderTable>;

} // namespace application
