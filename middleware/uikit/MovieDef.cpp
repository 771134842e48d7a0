/*
 * Answers lookups on one loaded movie, and on the movies it imports, and makes views of it. The
 * constructor flattens the import graph into one list; FindExport, GetBitmapImage and FindFontFace
 * ask the movie itself first and then walk that list, so a movie's own entry wins over an imported
 * one. CreateInstance settles the thread question before it touches the kit state. GetMesh fills a
 * cache from a const method without a lock, so it relies on its callers staying on one thread.
 */
#include "middleware/uikit/MovieDef.h"

#include <unordered_set>

#include "middleware/uikit/ImageLoader.h"
#include "middleware/uikit/KitState.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieView.h"

namespace middleware::uikit {

MovieDef::MovieDef(std::unique_ptr<MovieData> data, unsigned loadFlags, Services services)
    : m_Data(std::move(data)), m_LoadFlags(loadFlags), m_Services(std::move(services)), m_ChunkRef(LUA_NOREF)
{
    // Each import was constructed earlier with its own list complete, so one level of copying
    // reaches everything. If A and B are imported and both import C, the list becomes A, C, B. The
    // raw pointers stay valid because m_Data holds the direct imports and each of those holds its
    // own.
    std::unordered_set<const MovieDef*> reached;
    for (const auto& import : m_Data->m_Imports) {
        if (reached.insert(import.Get()).second) m_ReachedImports.push_back(import.Get());
        for (const MovieDef* further : import->m_ReachedImports) {
            if (reached.insert(further).second) m_ReachedImports.push_back(further);
        }
    }
}

MovieDef::~MovieDef()
{
    // Definitions are released on any thread; the kit state is touched on
    // the game thread only.
    if (m_ChunkRef != LUA_NOREF) KitState::GetInstance().ReleaseRef(m_ChunkRef);
}

halde::HdRefCountablePtr<MovieView> MovieDef::CreateInstance(bool initFirstFrame)
{
    KitState& kit = KitState::GetInstance();
    kit.BindGameThread();
    if (!kit.IsGameThread()) {
        if (m_Services.m_Log) m_Services.m_Log->LogMessage(kLogMisuse, "movie %s: CreateInstance off the game thread refused", m_Data->m_Path.c_str());
        return nullptr;
    }
    halde::HdRefCountablePtr<MovieView> view;
    try {
        // Stands inside the try together with the view's construction, so that a panic from either
        // ends as a logged error and a null view.
        kit.RunPendingReleases();
        view = halde::MakeRefCounted<MovieView>(*this);
    } catch (const kit_detail::KitPanic& panic) {
        // The kit state could not even note the view.
        lua_settop(kit.GetLua(), 0);
        if (m_Services.m_Log) {
            m_Services.m_Log->LogMessage(kLogScriptError, "Error: [%s] %s", m_Data->m_Path.c_str(), panic.what());
        }
        return nullptr;
    }
    if (initFirstFrame) view->Advance(0.0f, 0);
    return view;
}

const DisplayDef* MovieDef::FindExport(const std::string& name) const
{
    const auto found = m_Data->m_Exports.find(name);
    if (found != m_Data->m_Exports.end()) return found->second.get();
    for (const MovieDef* import : m_ReachedImports) {
        const auto exported = import->m_Data->m_Exports.find(name);
        if (exported != import->m_Data->m_Exports.end()) return exported->second.get();
    }
    return nullptr;
}

halde::HdRefCountablePtr<ImageResource> MovieDef::GetResource(const std::string& name) const
{
    const DisplayDef* bitmap = FindExport(name);
    if (!bitmap) return nullptr;
    halde::HdRefCountablePtr<ImageInfo> image;
    if (!bitmap->m_Url.empty() && m_Services.m_ImageLoader) {
        image = m_Services.m_ImageLoader->LoadImage(bitmap->m_Url.c_str());
    } else {
        image = halde::HdRefCountablePtr<ImageInfo>(GetBitmapImage(*bitmap));
    }
    return halde::MakeRefCounted<ImageResource>(*bitmap, std::move(image));
}

ImageInfo* MovieDef::GetBitmapImage(const DisplayDef& bitmap) const
{
    // One step is enough to resolve an export, because the reader refuses an exported bitmap that
    // itself names an export.
    const DisplayDef* source = bitmap.m_Export.empty() ? &bitmap : FindExport(bitmap.m_Export);
    if (!source) return nullptr;
    const auto found = m_BitmapImages.find(source);
    if (found != m_BitmapImages.end()) return found->second.Get();
    // Images are keyed by node address, so a node found in an import has its image in that
    // import's map.
    for (const MovieDef* import : m_ReachedImports) {
        const auto image = import->m_BitmapImages.find(source);
        if (image != import->m_BitmapImages.end()) return image->second.Get();
    }
    return nullptr;
}

FontFace* MovieDef::FindFontFace(const std::string& name) const
{
    const auto found = m_FontFaces.find(name);
    if (found != m_FontFaces.end()) return found->second.Get();
    for (const MovieDef* import : m_ReachedImports) {
        const auto face = import->m_FontFaces.find(name);
        if (face != import->m_FontFaces.end()) return face->second.Get();
    }
    return nullptr;
}

const ShapeMesh& MovieDef::GetMesh(const DisplayDef& def) const
{
    auto found = m_Meshes.find(&def);
    // References to elements of an unordered_map survive rehashing, so a mesh handed out earlier
    // stays valid when later ones are added.
    if (found == m_Meshes.end()) found = m_Meshes.emplace(&def, ShapeMesh::Build(def)).first;
    return found->second;
}

} // namespace middleware::uikit
