/*
 * Collects a frame's draws into layers, one per render target index, each split into priority
 * buckets, and plays them back. Adding picks the layer from the draw's method and the bucket from
 * the priority. Drawing visits the named targets first and the main target last, and leaves the
 * queue as it is, so the same content can be drawn again until Clear is called. The layer count,
 * not the size of the storage, decides which layers are in use.
 */
#include "app/scene/DrawOrderTable.h"

#include <algorithm>

#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

DrawOrderTable::DrawOrderTable() : DrawOrderTable(halde::platform::NullResourceFactoryBase::GetInstance().NullRenderTarget())
{
}

DrawOrderTable::DrawOrderTable(halde::platform::RenderTargetPtr mainTarget) : m_MainTarget(std::move(mainTarget))
{
    m_Layers.reserve(kReservedLayers);
}

DrawOrderTable::~DrawOrderTable()
{
    Clear();
    m_MainTarget.Reset();
}

// Priority -20 gives -4 and is clamped to bucket 0, priority 0 gives bucket 16, and priority 40
// gives 56 and is clamped to bucket 31.
int DrawOrderTable::GetBucketIndex(std::int32_t priority) noexcept
{
    // In 64 bits, so that priorities near the limits of int do not overflow.
    const std::int64_t bucket = std::int64_t{priority} + kPriorityOffset;
    return static_cast<int>(std::clamp<std::int64_t>(bucket, 0, kBucketCount - 1));
}

SceneDraw* DrawOrderTable::Add(const SceneDrawPtr& draw, std::int32_t priority, bool front)
{
    if (!draw) return nullptr;
    const DrawMethod* method = draw->GetDrawMethod();
    if (!method || method->GetRenderTargetIndex() < 0) return nullptr;
    const int layer = method->GetRenderTargetIndex();
    // A draw for target 3 in an empty table raises the count to 4, leaving layers 0 to 2 in use
    // but empty. The storage may already be larger from an earlier frame, so it is resized only
    // when too short.
    if (layer >= m_LayerCount) {
        if (static_cast<std::size_t>(layer) >= m_Layers.size()) m_Layers.resize(static_cast<std::size_t>(layer) + 1);
        m_LayerCount = layer + 1;
    }
    Bucket& bucket = m_Layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(GetBucketIndex(priority))];
    (front ? bucket.m_Front : bucket.m_Back).push_back(draw);
    return draw.Get();
}

void DrawOrderTable::DrawAll(halde::HdDevice* device)
{
    if (!device || !device->HasImpl()) return;
    halde::platform::DeviceBase& impl = *device->GetImpl();
    if (m_LayerCount == 0) {
        impl.SetRenderTarget(m_MainTarget.Get());
        impl.Clear(kEmptyFrameClear);
        return;
    }
    const NamedRTFactory& targets = NamedRTFactory::GetInstance();
    for (int layer = 1; layer < m_LayerCount; ++layer) {
        // Draws aimed at a target that does not exist are dropped this frame.
        NamedRenderTarget* target = targets.GetRecord(layer);
        if (!target) continue;
        impl.SetRenderTarget(target->GetDeviceTarget());
        // A clear record without flags leaves the target's earlier content in place. An existing
        // target is selected and cleared even if its layer holds no draws.
        if (target->GetClearRecord().m_Flags != 0) impl.Clear(target->GetClearRecord());
        DrawLayer(*device, layer);
    }
    impl.SetRenderTarget(m_MainTarget.Get());
    DrawLayer(*device, 0);
}

void DrawOrderTable::DrawLayer(halde::HdDevice& device, int layer)
{
    if (layer < 0 || !device.HasImpl()) return;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    // Starting from the select-only id makes the first declared method bind in every layer. Ids 5,
    // 5, -1, 5 bind twice: the select-only draw binds nothing itself but ends the run of equal
    // ids.
    std::int32_t currentId = DrawMethod::kSelectOnlyId;
    const auto run = [&](const SceneDrawPtr draw) {
        const DrawMethod* method = draw->GetDrawMethod();
        if (!method) return;
        // Consecutive draws of one declaration share their set-up.
        if (method->GetDeclarationId() != currentId) {
            currentId = method->GetDeclarationId();
            if (currentId > 0) method->Bind(impl);
        }
        draw->Execute(device);
    };
    // Entries are reached by index and run from a copy of their reference,
    // so a draw that adds to or clears the table while it executes cannot
    // pull the storage from under the walk.
    const auto bucketAt = [&](int index) -> Bucket* {
        // The count is read again at each access, so a Clear made by a running draw ends the walk
        // instead of reaching an emptied layer.
        if (layer >= m_LayerCount) return nullptr;
        return &m_Layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(index)];
    };
    for (int index = 0; index < kBucketCount; ++index) {
        // Front insertions come first, the latest one foremost.
        for (std::size_t done = 0; bucketAt(index) && done < bucketAt(index)->m_Front.size(); ++done) {
            const std::vector<SceneDrawPtr>& front = bucketAt(index)->m_Front;
            // Adding A, B, C at the front stores them in that order, and reading from the end runs
            // C, B, A.
            run(front[front.size() - 1 - done]);
        }
        // The size is read anew each time, so a draw appended to this bucket during the walk still
        // runs in this pass.
        for (std::size_t at = 0; bucketAt(index) && at < bucketAt(index)->m_Back.size(); ++at) {
            run(bucketAt(index)->m_Back[at]);
        }
    }
}

// Empties the buckets but keeps the layers and their vectors' capacity for the next frame. Layers
// at or above the count hold no draws and need no visit.
void DrawOrderTable::Clear()
{
    for (int layer = 0; layer < m_LayerCount; ++layer) {
        for (Bucket& bucket : m_Layers[static_cast<std::size_t>(layer)]) {
            bucket.m_Front.clear();
            bucket.m_Back.clear();
        }
    }
    m_LayerCount = 0;
}

int DrawOrderTable::CountDraws(int layer) const
{
    if (layer < 0 || layer >= m_LayerCount) return 0;
    int count = 0;
    for (const Bucket& bucket : m_Layers[static_cast<std::size_t>(layer)]) count += bucket.GetCount();
    return count;
}

} // namespace application
