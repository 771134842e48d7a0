// MovieView::Display: the display list drawn through the program's renderer.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "middleware/uikit/FontResolver.h"
#include "middleware/uikit/GlyphCache.h"
#include "middleware/uikit/MovieReader.h"
#include "middleware/uikit/MovieView.h"
#include "middleware/uikit/TextLayout.h"

namespace middleware::uikit {

namespace {

// Modes the renderer blends itself; the others draw as normal, except alpha
// and erase, which draw nothing (they would need the layer they cut into).
bool IsRendererBlend(int mode) noexcept
{
    constexpr unsigned kRendererModes = 875; // none, normal, multiply, lighten, darken, add, subtract
    return mode >= 0 && mode < 32 && ((kRendererModes >> mode) & 1u) != 0;
}

bool DrawsNothing(int mode) noexcept { return mode == kBlendAlpha || mode == kBlendErase; }

// The node's own placement in its parent, in twips.
Matrix LocalMatrix(const DisplayProperties& p)
{
    // Quarter turns are exact, so that turned rectangles stay on whole twips.
    const double degrees = std::fmod(p.m_Values[kKeyRotation], 360.0);
    float c = 0.0f;
    float s = 0.0f;
    if (degrees == std::floor(degrees / 90.0) * 90.0) {
        constexpr float kCos[] = {1.0f, 0.0f, -1.0f, 0.0f};
        const int quarter = (static_cast<int>(degrees / 90.0) % 4 + 4) % 4;
        c = kCos[quarter];
        s = kCos[(quarter + 3) % 4];
    } else {
        const double radians = degrees * std::numbers::pi / 180.0;
        c = static_cast<float>(std::cos(radians));
        s = static_cast<float>(std::sin(radians));
    }
    const auto sx = static_cast<float>(p.m_Values[kKeyScaleX]);
    const auto sy = static_cast<float>(p.m_Values[kKeyScaleY]);
    Matrix m;
    m.m_M[0] = {sx * c, -sy * s, static_cast<float>(p.m_Values[kKeyX] * kTwipsPerPixel)};
    m.m_M[1] = {sx * s, sy * c, static_cast<float>(p.m_Values[kKeyY] * kTwipsPerPixel)};
    return m;
}

// The parent's transform applied after the node's own colour_mul,
// colour_add and alpha.
Cxform Concatenate(const Cxform& parent, const DisplayProperties& p)
{
    Cxform result;
    for (std::size_t c = 0; c < 4; ++c) {
        const float mul = p.m_ColorMul[c] * (c == Cxform::kAlpha ? static_cast<float>(p.m_Values[kKeyAlpha]) : 1.0f);
        result.m_Mul[c] = parent.m_Mul[c] * mul;
        result.m_Add[c] = parent.m_Mul[c] * p.m_ColorAdd[c] + parent.m_Add[c];
    }
    return result;
}

class DisplayWalk {
public:
    DisplayWalk(Renderer& renderer, const MovieDef& def)
        : m_Renderer(renderer), m_Def(def),
          m_Fonts(def.GetServices().m_FontMap.Get(), def.GetServices().m_FontLib.Get(), &def,
                  def.GetServices().m_FontCache.Get(), def.GetServices().m_Log.Get())
    {
    }

    void Walk(const DisplayNode& node, const Matrix& parentMatrix, const Cxform& parentCxform)
    {
        if (!Visit()) return;
        const DisplayProperties& p = node.m_Properties;
        if (node.m_FlgRemoved || !p.m_FlgVisible || DrawsNothing(p.m_Blend)) return;
        const Matrix matrix = parentMatrix.Multiply(LocalMatrix(p));
        const Cxform cxform = Concatenate(parentCxform, p);
        const bool blend = p.m_Blend != kBlendNormal && p.m_Blend != kBlendNone && IsRendererBlend(p.m_Blend);
        if (blend) m_Renderer.PushBlendMode(static_cast<BlendType>(p.m_Blend));
        DrawOwn(node, matrix, &cxform);
        WalkChildren(node, matrix, cxform);
        if (blend) m_Renderer.PopBlendMode();
    }

private:
    void WalkChildren(const DisplayNode& node, const Matrix& matrix, const Cxform& cxform)
    {
        std::unordered_set<std::string_view> masks;
        for (const auto& childDef : node.m_Def->m_Children) {
            if (!childDef->m_Mask.empty()) masks.insert(childDef->m_Mask);
        }
        // The first placed child of each name, for the masks (a sprite may
        // have thousands of children).
        std::unordered_map<std::string_view, const DisplayNode*> named;
        if (!masks.empty()) {
            for (const auto& child : node.m_Children) {
                if (!child->m_FlgRemoved) named.emplace(child->m_Name, child.Get());
            }
        }
        for (const auto& child : node.m_Children) {
            // Masks are never drawn where they stand, only as the masks of
            // their siblings (also while the masked sibling is out of its
            // frames).
            if (!child->m_Name.empty() && masks.count(child->m_Name)) continue;
            if (m_Visits >= kMaxVisits) break;
            const std::string& maskName = child->m_Def->m_Mask;
            const auto found = maskName.empty() ? named.end() : named.find(maskName);
            const DisplayNode* mask = found == named.end() ? nullptr : found->second;
            if (!mask || mask->m_FlgRemoved || m_FlgSubmittingMask) {
                Walk(*child, matrix, cxform);
                continue;
            }
            SubmitMask(*mask, matrix, m_MaskDepth == 0 ? kMaskClear : kMaskIncrement);
            ++m_MaskDepth;
            Walk(*child, matrix, cxform);
            --m_MaskDepth;
            if (m_MaskDepth == 0) {
                m_Renderer.DisableMask();
            } else {
                SubmitMask(*mask, matrix, kMaskDecrement);
            }
        }
    }

    // The mask's shapes at their places, colours aside.
    void SubmitMask(const DisplayNode& mask, const Matrix& parentMatrix, SubmitMaskType mode)
    {
        m_Renderer.BeginSubmitMask(mode);
        m_FlgSubmittingMask = true;
        SubmitShapes(mask, parentMatrix);
        m_FlgSubmittingMask = false;
        m_Renderer.EndSubmitMask();
    }

    void SubmitShapes(const DisplayNode& node, const Matrix& parentMatrix)
    {
        if (!Visit()) return;
        if (node.m_FlgRemoved || !node.m_Properties.m_FlgVisible) return;
        const Matrix matrix = parentMatrix.Multiply(LocalMatrix(node.m_Properties));
        DrawOwn(node, matrix, nullptr);
        for (const auto& child : node.m_Children) SubmitShapes(*child, matrix);
    }

    void DrawOwn(const DisplayNode& node, const Matrix& matrix, const Cxform* cxform)
    {
        const DisplayDef& def = *node.m_Def;
        if (def.m_Kind == DisplayDef::kText) {
            // Text does not shape masks.
            if (cxform) DrawTextField(node, matrix, *cxform);
            return;
        }
        if (def.m_Kind != DisplayDef::kRect && def.m_Kind != DisplayDef::kShape && def.m_Kind != DisplayDef::kBitmap) {
            return;
        }
        const ShapeMesh& mesh = m_Def.GetMesh(def);
        FillTexture fill;
        if (mesh.m_Fill == ShapeMesh::kFillBitmap && !MakeBitmapFill(node, fill)) return;
        m_Renderer.SetMatrix(matrix);
        if (cxform) m_Renderer.SetCxform(*cxform);
        switch (mesh.m_Fill) {
        case ShapeMesh::kFillColour: m_Renderer.FillStyleColor(mesh.m_Colour); break;
        case ShapeMesh::kFillGouraud: m_Renderer.FillStyleGouraud(kGouraudColour, nullptr, nullptr, nullptr); break;
        case ShapeMesh::kFillBitmap: m_Renderer.FillStyleBitmap(&fill); break;
        }
        m_Renderer.SetVertexData(mesh.m_Vertices.data(), mesh.m_VertexCount, mesh.m_Format);
        m_Renderer.SetIndexData(mesh.m_Indices.data(), static_cast<int>(mesh.m_Indices.size()), kIndex16);
        m_Renderer.DrawIndexedTriList(0, 0, mesh.m_VertexCount, 0, mesh.GetTriangleCount());
        if (mesh.m_FlgOutline && cxform) {
            m_Renderer.LineStyleColor(mesh.m_OutlineColour);
            m_Renderer.SetVertexData(mesh.m_Outline.data(), static_cast<int>(mesh.m_Outline.size() / 2), kVertexXY16i);
            m_Renderer.DrawLineStrip(0, static_cast<int>(mesh.m_Outline.size() / 2) - 1);
        }
    }

    void DrawTextField(const DisplayNode& node, const Matrix& matrix, const Cxform& cxform)
    {
        FontCacheManager* cache = m_Def.GetServices().m_FontCache.Get();
        if (!cache) return;
        const DisplayDef& def = *node.m_Def;
        const StyledText& text = ShownText(node);
        const TextLayout layout =
            LayoutText(text, static_cast<float>(def.m_Width) / kTwipsPerPixel, AlignmentOf(def.m_Align), m_Fonts);
        if (layout.m_Glyphs.empty()) return;
        m_Renderer.SetCxform(cxform);
        cache->GetGlyphCache().DrawLayout(m_Renderer, layout, matrix, static_cast<float>(kTwipsPerPixel), 0.0f, 0.0f,
                                          m_Def.GetServices().m_Log.Get());
    }

    static int AlignmentOf(const std::string& align)
    {
        if (align == "right") return TextLayout::kAlignRight;
        if (align == "center") return TextLayout::kAlignCenter;
        if (align == "justify") return TextLayout::kAlignJustify;
        return TextLayout::kAlignLeft;
    }

    // The field's text parsed, made again only when a script changed it.
    static const StyledText& ShownText(const DisplayNode& node)
    {
        DisplayNode::ShownText& shown = node.m_Shown;
        if (shown.m_FlgMade && shown.m_Source == node.m_Text && shown.m_FlgHtml == node.m_FlgHtml &&
            shown.m_Color == node.m_TextColor) {
            return shown.m_Text;
        }
        shown.m_FlgMade = true;
        shown.m_Source = node.m_Text;
        shown.m_FlgHtml = node.m_FlgHtml;
        shown.m_Color = node.m_TextColor;
        const TextFormat format{node.m_Def->m_Font, node.m_Def->m_FontSize, 0xFF000000u | (node.m_TextColor & 0xFFFFFFu)};
        shown.m_Text = node.m_FlgHtml ? ParseHtmlText(node.m_Text, format) : MakePlainText(node.m_Text, format);
        return shown.m_Text;
    }

    // The bitmap's texture and the matrix from its rectangle to texels: the
    // image stretched over the rectangle, or tiled at its own size with
    // repeat.
    bool MakeBitmapFill(const DisplayNode& node, FillTexture& fill)
    {
        ImageInfo* image = node.m_Image ? node.m_Image.Get() : m_Def.GetBitmapImage(*node.m_Def);
        if (!image || image->GetWidth() == 0 || image->GetHeight() == 0) return false;
        fill.m_Texture = image->GetTexture(&m_Renderer);
        if (!fill.m_Texture) return false;
        const DisplayDef& def = *node.m_Def;
        const bool tile = def.m_FlgRepeat || def.m_Width == 0 || def.m_Height == 0;
        const float sx = tile ? 1.0f / kTwipsPerPixel : static_cast<float>(image->GetWidth()) / def.m_Width;
        const float sy = tile ? 1.0f / kTwipsPerPixel : static_cast<float>(image->GetHeight()) / def.m_Height;
        fill.m_TextureMatrix.m_M[0] = {sx, 0.0f, 0.0f};
        fill.m_TextureMatrix.m_M[1] = {0.0f, sy, 0.0f};
        fill.m_WrapMode = def.m_FlgRepeat ? FillTexture::kWrapRepeat : FillTexture::kWrapClamp;
        fill.m_SampleMode = def.m_FlgSmooth ? FillTexture::kSampleLinear : FillTexture::kSamplePoint;
        return true;
    }

    Renderer& m_Renderer;
    const MovieDef& m_Def;
    FontResolver m_Fonts;
    // A mask is drawn again for every sibling it masks: thousands of
    // siblings under one large mask would make one frame draw the mask's
    // tree thousands of times. A frame visits at most this many objects
    // (four times a tree of the most objects); the rest is not drawn.
    static constexpr int kMaxVisits = 4 * MovieReader::kMaxNodes;
    bool Visit() noexcept { return ++m_Visits <= kMaxVisits; }

    int m_Visits = 0;
    int m_MaskDepth = 0;
    bool m_FlgSubmittingMask = false;
};

} // namespace

void MovieView::Display()
{
    if (!CheckGameThread("Display")) return;
    const auto& config = m_Def->GetServices().m_RenderConfig;
    Renderer* renderer = config ? config->GetRenderer() : nullptr;
    if (!renderer) return;
    const auto alpha = static_cast<std::uint32_t>(std::clamp(m_BackgroundAlpha, 0.0f, 1.0f) * 255.0f);
    // The stage in twips, the unit of every matrix the walk sets.
    renderer->BeginDisplay((alpha << 24) | m_Def->GetData().m_Background, m_Viewport, 0.0f,
                           m_Def->GetWidth() * kTwipsPerPixel, 0.0f, m_Def->GetHeight() * kTwipsPerPixel);
    DisplayWalk(*renderer, *m_Def).Walk(*m_Root, Matrix::Identity(), Cxform{});
    renderer->EndDisplay();
}

} // namespace middleware::uikit
