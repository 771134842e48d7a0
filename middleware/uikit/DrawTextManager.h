#pragma once

#include <string_view>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/DrawText.h"
#include "middleware/uikit/MovieDef.h"
#include "middleware/uikit/Renderer.h"

namespace middleware::uikit {

class Loader;

// Makes texts that are drawn outside every movie, over the frame: the
// program's screen texts. Fonts come from the loader's font map and font
// library and from the font movie the manager was made with; glyphs from
// the loader's glyph cache; drawing goes through the loader's renderer.
// Game thread only.
class DrawTextManager : public halde::HdRefCountable<DrawTextManager, halde::HdAtomicInt> {
public:
    struct Extent {
        float m_Width = 0.0f;
        float m_Height = 0.0f;
    };

    // fontMovie may be null: then only the map and the library serve.
    static halde::HdRefCountablePtr<DrawTextManager> Create(Loader& loader, halde::HdRefCountablePtr<MovieDef> fontMovie);

    virtual ~DrawTextManager() = default;

    virtual void SetDefaultTextParams(const TextParams& params) = 0;
    virtual const TextParams& GetDefaultTextParams() const = 0;

    // The size of the text laid out on one line (no wrapping) with params.
    virtual Extent GetTextExtent(std::string_view utf8, const TextParams& params) const = 0;

    // New texts in rect, made with params (the defaults when null).
    virtual halde::HdRefCountablePtr<DrawText> CreateText(std::string_view utf8, const TextRect& rect,
                                                          const TextParams* params = nullptr) = 0;
    virtual halde::HdRefCountablePtr<DrawText> CreateHtmlText(std::string_view html, const TextRect& rect,
                                                              const TextParams* params = nullptr) = 0;

    // Brackets the Display calls of a frame's texts.
    virtual void BeginDisplay(const Viewport& viewport) = 0;
    virtual void EndDisplay() = 0;
};

} // namespace middleware::uikit
