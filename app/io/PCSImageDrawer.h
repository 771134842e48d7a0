#pragma once

#include "app/io/PCSFileData.h"
#include "app/io/PCSImageData.h"
#include "app/io/PCSTexResource.h"
#include "app/io/ThreadSafeWeakSupportRefCountable.h"
#include "halde/HdMatrix4.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace halde {
class HdDevice;
}

namespace application {

// Draws the images of one sprite container through its texture resource and
// the ring of dynamic vertex buffers. One lives per container while anyone
// holds it; its strong count lives in a weak-support proxy so that the
// container can hold it weakly. Drawing runs on the game thread.
class PCSFileData::ImageDrawer final : public filecontents_detail::ThreadSafeWeakSupportRefCountable,
                                       public halde::SmallObject {
public:
    // Quads whose transformed corners all lie beyond this distance from the
    // centre, on one side of x or of y, are skipped.
    static constexpr float kClipLimit = 257.0f / 256.0f;

    ImageDrawer(halde::HdRefCountablePtr<SharedDrawerState> sharedState,
                halde::HdRefCountablePtr<pcsdata_detail::PCSImageData> images,
                halde::HdRefCountablePtr<pcsdata_detail::PCSTexResource> textures);
    // Leaves the container's shared state (if it still points here).
    ~ImageDrawer() override;

    // Draws the image's quads in file order, each transformed by the 4x4
    // matrix (row vectors), with the draw method, shaders and states the
    // caller has set. An index outside the container's images draws nothing.
    void DrawImage(halde::HdDevice& device, int imageIndex, const halde::HdMatrix4& matrix);

    pcsdata_detail::PCSTexResource& GetTexResource() const { return *m_TexResource; }

private:
    static bool IsOutsideClipBox(const pcsdata_detail::PCSImageData::Vertex* corners, const halde::HdMatrix4& matrix);

    halde::HdRefCountablePtr<SharedDrawerState> m_SharedState;
    halde::HdRefCountablePtr<pcsdata_detail::PCSImageData> m_ImageData;
    halde::HdRefCountablePtr<pcsdata_detail::PCSTexResource> m_TexResource;
};

} // namespace application
