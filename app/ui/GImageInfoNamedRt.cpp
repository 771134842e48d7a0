/*
 * Turns a fixed list of movie image names into images backed by the game's named render targets. A
 * name is looked up in the table, the target it names is fetched from the factory by index, and
 * the image keeps a reference to it. Size queries and Recreate read the device target at call
 * time, until a renderer release or the destructor drops the reference.
 */
#include "app/ui/GImageInfoNamedRt.h"

#include <array>
#include <utility>

#include "app/scene/NamedRTFactory.h"
#include "app/ui/GRendererTarn.h"
#include "app/ui/GTextureTarn.h"
#include "halde/platform/RenderTargetBase.h"

namespace application {

namespace {

// Image names and the render targets they show, in lookup order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTargetsByImageName = {{
    {"select_dot_01", "gfx_ui_dot1_1_dst"},
    {"select_dot_02", "gfx_ui_dot2_1_dst"},
    {"order_dot_1_01", "gfx_ui_dot1_1_dst"},
    {"order_dot_1_02", "gfx_ui_dot1_2_dst"},
    {"order_dot_1_03", "gfx_ui_dot1_3_dst"},
    {"order_dot_2_01", "gfx_ui_dot2_1_dst"},
    {"order_dot_2_02", "gfx_ui_dot2_2_dst"},
    {"order_dot_2_03", "gfx_ui_dot2_3_dst"},
    {"customize_dot", "gfx_ui_dot1_1_dst"},
    {"customize_dot_f", "gfx_ui_dot1_2_dst"},
}};

} // namespace

// A linear scan that returns the first match. Images may share a target: "select_dot_01",
// "order_dot_1_01" and "customize_dot" all give "gfx_ui_dot1_1_dst". The returned view refers to a
// string literal, so it stays valid for the whole run.
std::string_view GImageInfoNamedRt::FindTargetName(std::string_view imageName)
{
    for (const auto& [image, target] : kTargetsByImageName) {
        if (image == imageName) return target;
    }
    return {};
}

halde::HdRefCountablePtr<middleware::uikit::ImageInfo> GImageInfoNamedRt::CreateForImageName(
    std::string_view imageName)
{
    const std::string_view targetName = FindTargetName(imageName);
    if (targetName.empty()) return nullptr;
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    const std::int32_t index = targets.FindIndex(targetName);
    // Index 0 is the frame itself, which no image may show.
    NamedRenderTargetPtr target = index != 0 ? targets.GetRenderTarget(index) : nullptr;
    return halde::MakeRefCounted<GImageInfoNamedRt>(std::move(target));
}

// The target goes before the base lets go of the texture.
GImageInfoNamedRt::~GImageInfoNamedRt() { m_Target = nullptr; }

unsigned GImageInfoNamedRt::GetWidth() const
{
    const auto* target = m_Target ? m_Target->GetDeviceTarget() : nullptr;
    return target ? static_cast<unsigned>(target->GetWidth()) : 0;
}

unsigned GImageInfoNamedRt::GetHeight() const
{
    const auto* target = m_Target ? m_Target->GetDeviceTarget() : nullptr;
    return target ? static_cast<unsigned>(target->GetHeight()) : 0;
}

void GImageInfoNamedRt::OnChange(middleware::uikit::Renderer* renderer, int kind)
{
    ImageInfoBase::OnChange(renderer, kind);
    // The base handles the change first, while the target is still held. Afterwards the size reads
    // 0 and Recreate returns false.
    if (kind == middleware::uikit::Texture::kChangeRendererReleased) m_Target = nullptr;
}

bool GImageInfoNamedRt::Recreate(middleware::uikit::Renderer* renderer)
{
    auto* texture = dynamic_cast<GTextureTarn*>(GetCurrentTexture());
    auto* programRenderer = dynamic_cast<GRendererTarn*>(renderer);
    // The order of the tests matters: m_Target is checked before it is dereferenced, and a texture
    // or renderer of another type has already become null in the casts.
    if (!texture || !m_Target || !m_Target->GetDeviceTarget() || !programRenderer || !programRenderer->GetDevice()) {
        return false;
    }
    // Size 0 x 0: the kit sees the target's own size.
    return texture->InitTexture(m_Target->GetDeviceTarget()->GetTexture(m_TextureIndex, kSamplerWord), 0, 0);
}

} // namespace application
