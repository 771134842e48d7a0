/*
 * Draws one image of a container by walking its quads, dropping those wholly off one side of the
 * view and passing the rest to the vertex ring. Image and vertex data are read in place, while the
 * texture resource picks the pages for each quad. Destruction first detaches the drawer from the
 * shared state, then drops the textures.
 */
#include "app/io/PCSImageDrawer.h"

#include "app/io/DynamicVArray.h"
#include "halde/HdDevice.h"
#include "halde/HdVector4.h"

namespace application {

PCSFileData::ImageDrawer::ImageDrawer(halde::HdRefCountablePtr<SharedDrawerState> sharedState,
                                      halde::HdRefCountablePtr<pcsdata_detail::PCSImageData> images,
                                      halde::HdRefCountablePtr<pcsdata_detail::PCSTexResource> textures)
    : m_SharedState(std::move(sharedState)), m_ImageData(std::move(images)), m_TexResource(std::move(textures))
{
}

PCSFileData::ImageDrawer::~ImageDrawer()
{
    {
        // The check and the clearing share one lock, which is released before the texture resource
        // goes, since its destructor may wait for pages being inflated.
        halde::HdLockGuard guard(m_SharedState->m_Lock);
        // A newer drawer may already have taken the place of this dying one.
        if (m_SharedState->m_Drawer.Get() == &GetSharedProxy()) m_SharedState->m_Drawer = nullptr;
    }
    // Releasing the resource stops its fill and hands its textures to
    // the game thread.
    m_TexResource = nullptr;
}

bool PCSFileData::ImageDrawer::IsOutsideClipBox(const pcsdata_detail::PCSImageData::Vertex* corners,
                                                const halde::HdMatrix4& matrix)
{
    // Each flag survives while all four corners pass its side: x of -1.5, -1.2, -1.1 and -1.01
    // skips the quad, but one corner at -0.5 keeps it.
    bool allLeft = true, allRight = true, allBelow = true, allAbove = true;
    for (int i = 0; i < pcsdata_detail::PCSImageData::kVerticesPerQuad; ++i) {
        const halde::HdVector4 at = halde::HdMatrix4::Transform({corners[i].m_X, corners[i].m_Y, 0.0f, 1.0f}, matrix);
        allLeft = allLeft && at.GetX() < -kClipLimit;
        allRight = allRight && at.GetX() > kClipLimit;
        allBelow = allBelow && at.GetY() < -kClipLimit;
        allAbove = allAbove && at.GetY() > kClipLimit;
    }
    return allLeft || allRight || allBelow || allAbove;
}

void PCSFileData::ImageDrawer::DrawImage(halde::HdDevice& device, int imageIndex, const halde::HdMatrix4& matrix)
{
    if (imageIndex < 0 || imageIndex >= m_ImageData->GetImageCount()) return;
    const pcsdata_detail::PCSImageData::Image& image = m_ImageData->GetImage(imageIndex);
    const auto& vertices = m_ImageData->GetVertices();
    pcsdata_detail::DynamicVArray& ring = pcsdata_detail::DynamicVArray::GetInstance();
    for (const pcsdata_detail::PCSImageData::Quad& quad : image.m_Quads) {
        // Four consecutive vertices are read from here, so a first vertex of 8 needs 8 to 11 to
        // exist.
        if (IsOutsideClipBox(&vertices[quad.m_FirstVertex], matrix)) continue;
        m_TexResource->BindTextures(device, image, quad);
        ring.DrawPrimitive(device, vertices, quad.m_FirstVertex);
    }
}

} // namespace application
