// Drawing animation objects: SetImage keeps one drawer per draw method of
// an image; SubmitDraws composes the object's world transform and colour
// and queues the drawers; each drawer sets the shader constants and draws
// its image when the draw-order table draws. Only drawn frames run this:
// m_Transform, m_HSVA and the shake counters never feed the simulation.
#include <cmath>

#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjDrawer.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/io/PCSFormat.h"
#include "app/io/PCSImageData.h"
#include "app/io/PCSImageDrawer.h"
#include "app/io/TexTable.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/NamedRenderTarget.h"
#include "app/sound/WwiseGameObject.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/RenderTargetBase.h"

namespace application {

namespace {

constexpr int kPaletteSampler = 3;
constexpr float kPi = 3.1415927f;

// The sprite container's kind of an image and the attribute (colour format)
// of the texture record it uses: the palette record for palette images.
struct ImageTraits {
    int m_Kind = 0;
    int m_TextureAttribute = 0;
};

// The image index must already be in range, as SetImage ensures. A record number beyond the
// texture table leaves the attribute at 0.
ImageTraits ReadImageTraits(const PCSFileData& sprites, int image)
{
    const pcsdata_detail::PCSImageData::Image& entry = sprites.GetImageData().GetImage(image);
    ImageTraits traits;
    traits.m_Kind = entry.m_Mode;
    const std::uint32_t record = PCSFormat::HasPalette(entry.m_Mode) ? entry.m_PaletteEntry : entry.m_TextureEntry;
    const auto& table = sprites.GetTexTable();
    if (record < static_cast<std::uint32_t>(table.GetEntryCount()))
        traits.m_TextureAttribute = table.GetEntry(static_cast<int>(record)).m_ColourFormat;
    return traits;
}

// The rotation of variable 1 in radians: 540 degrees turn as 180; the
// angle lies in (-pi, pi] and turns the other way when one flip is negative.
float RotationAngle(float degrees, const halde::HdVector3& flip)
{
    // Whole turns drop out, also for negative angles, since floor rounds down: 270 gives 0.75,
    // then 1.5, then -0.5, a quarter turn backwards, and -90 ends at the same -0.5.
    const float turns = degrees / 360.0f;
    float fraction = turns - std::floor(turns);
    float a = 2.0f * fraction;
    if (a > 1.0f) a -= 2.0f;
    // Mirroring on one axis reverses the sense of rotation, while mirroring on both cancels out.
    // The flips are expected to be 1 or -1, as another size would scale the angle.
    return flip.m_Impl.x * flip.m_Impl.y * a * kPi;
}

} // namespace

void AnimObj::SetImage(int image, float x, float y, float scaleX, float scaleY, int drawKind, int priority,
                       const halde::HdVector4& colour)
{
    PCSFileData* sprites = m_Bank ? m_Bank->GetSpriteData() : nullptr;
    // An index the container lacks names no image: no drawer.
    if (!sprites || image < 0 || image >= sprites->GetImageCount()) return;
    const ImageTraits traits = ReadImageTraits(*sprites, image);
    Drawer::Params params;
    params.m_ImageIndex = image;
    // Scales first, then shifts so that the image point (x, y) lands on the object's origin. With
    // x 32 and scaleX 2 the shift is -64, and the point at 32 goes to 64 - 64 = 0.
    params.m_Local = halde::HdMatrix4::Scaling(scaleX, scaleY, 0.0f);
    params.m_Local(3, 0) = -x * scaleX;
    params.m_Local(3, 1) = -y * scaleY;
    params.m_Local(3, 2) = 0.0f;
    params.m_Priority = priority;
    params.m_Colour = colour;
    for (DrawPass& pass : CollectDrawPasses(drawKind, traits.m_Kind, traits.m_TextureAttribute)) {
        params.m_Pass = pass.m_Pass;
        // The drawer gets the object's proxy instead of the object, so one that is still queued
        // when the object dies finds null and draws nothing.
        m_PendingDraws.push_back(halde::MakeRefCounted<Drawer>(std::move(pass.m_Method), m_OwnProxy, params));
    }
}

void AnimObj::SubmitDraws(DrawOrderTable& table)
{
    float shake = 0.0f;
    // Each call uses up one shake frame; the side alternates with the count and the strength
    // shrinks by an eighth. A count of 3 with strength 8 gives -8.5, 7.5 and -6.625.
    if (m_ShakeFrameCount != 0) {
        shake = m_ShakeParametric + 0.5f;
        if (m_ShakeFrameCount % 2 != 0) shake = -shake;
        --m_ShakeFrameCount;
        m_ShakeParametric *= 0.875f;
    }
    const auto variable = [this](int i) { return m_AnimVariableSet[static_cast<std::size_t>(i)].m_Value; };
    // Variables 2 and 3 are percentages, so 100 keeps the size, and a negative flip mirrors the
    // axis.
    m_Transform = halde::HdMatrix4::Scaling(variable(2) / 100.0f * m_Flip.m_Impl.x, variable(3) / 100.0f * m_Flip.m_Impl.y,
                                            0.0f * m_Flip.m_Impl.z);
    if (variable(1) != 0.0f) {
        const float pivotX = variable(9);
        const float pivotY = variable(10);
        // Moving the pivot to the origin and back keeps it fixed during the turn. Scaling and flip
        // are already applied, so the pivot counts in scaled, mirrored coordinates.
        m_Transform = halde::HdMatrix4::Multiply(m_Transform, halde::HdMatrix4::Translation(-pivotX, -pivotY, 0.0f));
        m_Transform = halde::HdMatrix4::Multiply(m_Transform, halde::HdMatrix4::RotationZ(RotationAngle(variable(1), m_Flip)));
        m_Transform = halde::HdMatrix4::Multiply(m_Transform, halde::HdMatrix4::Translation(pivotX, pivotY, 0.0f));
    }
    // Added after the rotation, so that turning the object does not swing its position around. The
    // shake moves it sideways only.
    m_Transform(3, 0) += m_Position.m_Impl.x + shake;
    m_Transform(3, 1) += m_Position.m_Impl.y;
    if (m_Hook) m_Hook->OnMotionApplied(*this, m_Transform, table);
    // Degrees become a fraction of a turn and percentages become factors. The last component is
    // opacity: variable 0 at 50 with a user alpha of 0.5 gives 0.25.
    m_HSVA = halde::HdVector4{variable(6) / 360.0f, variable(7) / 100.0f, variable(8) / 100.0f,
                              variable(0) / 100.0f * m_UserAlpha};
    for (const auto& drawer : m_PendingDraws) table.Add(drawer, drawer->GetPriority(), drawer->GetPass() < 0);
}

AnimObj::Drawer::Drawer(DrawMethodPtr method, halde::HdRefCountablePtr<WeakProxy> object, const Params& params)
    : SceneDraw(std::move(method)), m_Object(std::move(object)), m_Params(params)
{
}

AnimObj::Drawer::~Drawer()
{
    // The object's proxy goes first, then (with SceneDraw) the draw method.
    m_Object.Reset();
}

void AnimObj::Drawer::Execute(halde::HdDevice& device)
{
    AnimObj* obj = m_Object ? m_Object->GetObject() : nullptr;
    halde::platform::DeviceBase* impl = device.GetImpl();
    if (!obj || !impl) return;
    if (AnimObjHook* hook = obj->GetHook()) {
        // The hook works on its own reference and may put another method in it. A replacement
        // stays with this drawer, and it must be in place before the render target index is read
        // below.
        DrawMethodPtr method(GetDrawMethod());
        hook->OnDraw(*obj, device, method, m_Params.m_Pass);
        if (method.Get() != GetDrawMethod()) SetDrawMethod(std::move(method));
    }
    halde::HdMatrix4 world = obj->m_Transform;
    // A follower's position is an offset from its parent, so the parent's transform adds the
    // parent's place, size, flip and turn. It is read at draw time, when the parent's own
    // SubmitDraws must have filled it in; with the parent gone, nothing is drawn.
    if (obj->m_FlgParentFollow) {
        const AnimObj* parent = obj->GetParent();
        if (!parent) return;
        world = halde::HdMatrix4::Multiply(world, parent->m_Transform);
    }
    const halde::HdMatrix4 placement = halde::HdMatrix4::Multiply(m_Params.m_Local, world);
    const halde::HdMatrix4 projection =
        obj->GetProjection() ? obj->GetProjection()->GetMatrix() : halde::HdMatrix4::Identity();
    // A matrix fills four registers, so the projection starts at 4, right behind the placement.
    impl->SetVertexShaderMatrices(0, placement.GetData(), 1);
    impl->SetVertexShaderMatrices(4, projection.GetData(), 1);

    float target[4] = {1.0f, 1.0f, kFacingFactor * (obj->m_Flip.m_Impl.x < 0.0f ? -1.0f : 1.0f), kTargetConstantW};
    const DrawMethod* method = GetDrawMethod();
    // The first two components are half the size of the method's named target, such as 640 and 360
    // for 1280 by 720. They stay 1 for an index below 1 or a target that has no device surface.
    if (method && method->GetRenderTargetIndex() >= 1) {
        const NamedRenderTarget* named = NamedRTFactory::GetInstance().GetRecord(method->GetRenderTargetIndex());
        if (named && named->GetDeviceTarget()) {
            target[0] = static_cast<float>(named->GetDeviceTarget()->GetWidth()) * 0.5f;
            target[1] = static_cast<float>(named->GetDeviceTarget()->GetHeight()) * 0.5f;
        }
    }
    impl->SetPixelShaderConstants(8, target, 1);
    // These values are shared by the object's drawers, while the colour below belongs to this one
    // drawer and was fixed in SetImage.
    const float hsva[4] = {obj->m_HSVA.m_Impl.x, obj->m_HSVA.m_Impl.y, obj->m_HSVA.m_Impl.z, obj->m_HSVA.m_Impl.w};
    impl->SetPixelShaderConstants(0, hsva, 1);
    const float colour[4] = {m_Params.m_Colour.m_Impl.x, m_Params.m_Colour.m_Impl.y, m_Params.m_Colour.m_Impl.z,
                             m_Params.m_Colour.m_Impl.w};
    impl->SetPixelShaderConstants(1, colour, 1);

    PCSFileData* sprites = obj->GetBank() ? obj->GetBank()->GetSpriteData() : nullptr;
    if (!sprites || m_Params.m_ImageIndex >= sprites->GetImageCount()) return;
    const int kind = sprites->GetImageData().GetImage(m_Params.m_ImageIndex).m_Mode;
    // Only double-palette images take the object's own palette, which has to be bound before
    // DrawImage. Without one, the sampler is left as it is.
    if (kind == PCSFormat::kModeDoublePalette && obj->GetPaletteTexture())
        impl->SetTexture(kPaletteSampler, obj->GetPaletteTexture().Get());
    const halde::HdMatrix4 toScreen = halde::HdMatrix4::Multiply(placement, projection);
    if (PCSFileData::ImageDrawer* drawer = obj->GetImageDrawer()) drawer->DrawImage(device, m_Params.m_ImageIndex, toScreen);

    if (WwiseGameObject* sound = obj->GetSoundObject()) {
        // The sound follows the picture: its emitter moves to where the image's local origin lands
        // on screen, at a fixed depth. Each drawer of the object sets it, so the last one drawn
        // decides, and a drawer that returned early leaves it unchanged.
        const halde::HdVector4 p = halde::HdMatrix4::Transform(halde::HdVector4{0.0f, 0.0f, 1.0f, 1.0f}, toScreen);
        middleware::sound::Transform emitter;
        emitter.m_OrientationFront = {0.0f, 0.0f, 1.0f};
        emitter.m_OrientationTop = {0.0f, 1.0f, 0.0f};
        emitter.m_Position = {p.m_Impl.x, p.m_Impl.y, 0.1f};
        sound->SetPosition(emitter);
    }
}

} // namespace application
