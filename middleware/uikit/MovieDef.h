#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/FontFace.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/FontMap.h"
#include "middleware/uikit/ImageInfo.h"
#include "middleware/uikit/ImageLoader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/Translator.h"
#include "middleware/uikit/MovieData.h"
#include "middleware/uikit/ShapeMesh.h"

namespace middleware::uikit {

class MovieView;

// An exported image of a movie: the bitmap's description and its image
// (null while no image can be made for it).
class ImageResource : public halde::HdRefCountable<ImageResource, halde::HdAtomicInt> {
public:
    ImageResource(const DisplayDef& bitmap, halde::HdRefCountablePtr<ImageInfo> image)
        : m_Bitmap(&bitmap), m_Image(std::move(image))
    {
    }
    const DisplayDef& GetBitmap() const noexcept { return *m_Bitmap; }
    ImageInfo* GetImageInfo() const noexcept { return m_Image.Get(); }

private:
    const DisplayDef* m_Bitmap;
    halde::HdRefCountablePtr<ImageInfo> m_Image;
};

// What one movie file describes, shared by every view of it and by the
// threads that hold it. Made complete by the loader; never changed after.
class MovieDef : public halde::HdRefCountable<MovieDef, halde::HdAtomicInt> {
public:
    // The loader's states a movie uses, as they were when it was loaded.
    struct Services {
        halde::HdRefCountablePtr<Log> m_Log;
        halde::HdRefCountablePtr<ImageLoader> m_ImageLoader;
        halde::HdRefCountablePtr<Translator> m_Translator;
        halde::HdRefCountablePtr<RenderConfig> m_RenderConfig;
        halde::HdRefCountablePtr<FontLib> m_FontLib;
        halde::HdRefCountablePtr<FontMap> m_FontMap;
        halde::HdRefCountablePtr<FontCacheManager> m_FontCache;
    };

    MovieDef(std::unique_ptr<MovieData> data, unsigned loadFlags, Services services);
    ~MovieDef() override;

    // A new view. Game thread only: the first call makes that thread the
    // kit's game thread. Programs pass false and let the first Advance run
    // the first frame; true runs it now.
    halde::HdRefCountablePtr<MovieView> CreateInstance(bool initFirstFrame);

    float GetWidth() const noexcept { return m_Data->m_Width; }
    float GetHeight() const noexcept { return m_Data->m_Height; }
    float GetFrameRate() const noexcept { return m_Data->m_FrameRate; }
    unsigned GetFrameCount() const noexcept { return static_cast<unsigned>(m_Data->m_Root->m_FrameCount); }
    unsigned GetLoadFlags() const noexcept { return m_LoadFlags; }
    const std::string& GetFileUrl() const noexcept { return m_Data->m_Path; }
    const MovieData& GetData() const noexcept { return *m_Data; }
    const Services& GetServices() const noexcept { return m_Services; }

    // The exported bitmap of name, from this movie or its imports, or null.
    halde::HdRefCountablePtr<ImageResource> GetResource(const std::string& name) const;
    // The bitmap description of an export of this movie or of an import.
    const DisplayDef* FindExport(const std::string& name) const;

    // The decoded image of a bitmap{file = ...} node of this movie, or of the
    // export a bitmap{export = ...} names (here or in an import); null when
    // there is none.
    ImageInfo* GetBitmapImage(const DisplayDef& bitmap) const;
    // Images by their bitmap node, set once by the loader.
    using BitmapImages = std::unordered_map<const DisplayDef*, halde::HdRefCountablePtr<ImageInfo>>;
    void SetBitmapImages(BitmapImages images) { m_BitmapImages = std::move(images); }

    // The face of the font this movie declares as name, or of one its
    // imports declare; null when none loaded.
    FontFace* FindFontFace(const std::string& name) const;
    // Faces by font name, set once by the loader.
    using FontFaces = std::unordered_map<std::string, halde::HdRefCountablePtr<FontFace>>;
    void SetFontFaces(FontFaces faces) { m_FontFaces = std::move(faces); }

    // The mesh of a rect, shape or bitmap node of this movie, built on first
    // use. Game thread only, where views display.
    const ShapeMesh& GetMesh(const DisplayDef& def) const;

    // The kit state's reference to the compiled chunk (game thread).
    int GetChunkRef() const noexcept { return m_ChunkRef; }
    void SetChunkRef(int ref) noexcept { m_ChunkRef = ref; }

private:
    std::unique_ptr<MovieData> m_Data;
    // Every movie the imports reach, each once, in the order a depth-first
    // search of the imports meets them: lookups through imports walk this
    // list, never the import graph, whose shared imports would be visited
    // once per path.
    std::vector<const MovieDef*> m_ReachedImports;
    unsigned m_LoadFlags;
    Services m_Services;
    int m_ChunkRef;
    BitmapImages m_BitmapImages;
    FontFaces m_FontFaces;
    mutable std::unordered_map<const DisplayDef*, ShapeMesh> m_Meshes;
};

} // namespace middleware::uikit
