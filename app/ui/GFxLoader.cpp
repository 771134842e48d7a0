/*
 * Builds the process-wide kit loader on first use, fits it with its states and lets go of some of
 * them at exit. GetGFxLoader constructs a LoaderModule, which hands its loader to
 * SetGFxLoaderStates; the module's destructor then disposes the fonts and clears two states while
 * the loader still exists. The font map functions work on whichever FontMap is the current state,
 * so names mapped before ClearFontMap are no longer found after it.
 */
#include "app/ui/GFxLoader.h"

#include "app/ui/GFX_FontInstaller.h"
#include "app/ui/GFX_ImageLoader.h"
#include "app/ui/GFX_Translator.h"
#include "app/ui/GFX_URLBuilder.h"
#include "app/ui/GRendererTarnImpl.h"
#include "app/ui/GFxLogTarn.h"
#include "app/ui/KitRandom.h"
#include "app/ui/MyDebugAllocator.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/Renderer.h"

namespace application {

namespace {

using middleware::uikit::FontCacheManager;
using middleware::uikit::ThreadedTaskManager;

constexpr unsigned kTaskManagerStackSize = 128 * 1024;
constexpr unsigned kWorkerStackSize = 64 * 1024;
// Task masks of the worker threads: one for 0x10000, four for 0x20000.
constexpr unsigned kTaskMaskOne = 0x10000;
constexpr unsigned kTaskMaskTwo = 0x20000;
// Script messages name the files of root and child movies.
constexpr unsigned kActionControlFlags = 0xC;

// The debug allocator the kit's debug builds would use, installed with the
// program's first static initialisation of this file.
MyDebugAllocator g_DebugAllocator;
// Defined after g_DebugAllocator because variables of one file are initialised in order: the
// allocator is constructed before its address is handed over.
const bool g_FlgDebugAllocatorInstalled = [] {
    middleware::uikit::SetDebugAllocator(&g_DebugAllocator);
    return true;
}();

// The loader, and what exit lets go of before the loader is destroyed.
class LoaderModule {
public:
    LoaderModule()
        : m_Loader(halde::MakeRefCounted<middleware::uikit::StdFileOpener>(),
                   halde::MakeRefCounted<middleware::uikit::ZlibSupport>(),
                   halde::MakeRefCounted<middleware::uikit::JpegSupport>())
    {
        // The installer outlives the loader: exit disposes its fonts first.
        GFX_FontInstaller::GetInstance();
        // The loader is passed in because GetGFxLoader is still constructing its static here;
        // calling that function from this constructor, or from anything it runs, would re-enter
        // the initialisation.
        SetGFxLoaderStates(m_Loader);
        InstallKitRandom();
    }
    ~LoaderModule()
    {
        // Members are destroyed after the destructor's body, so m_Loader is still usable for these
        // three calls.
        GFX_FontInstaller::GetInstance().DisposeAll(m_Loader);
        m_Loader.SetState(middleware::uikit::kStateFontMap, nullptr);
        // The render config was given a counted pointer to the renderer singleton; clearing the
        // state drops the loader's hold on it.
        m_Loader.SetState(middleware::uikit::kStateRenderConfig, nullptr);
    }

    GFxLoader m_Loader;
};

} // namespace

void SetGFxLoaderStates(GFxLoader& loader)
{
    using namespace middleware::uikit;
    loader.SetState(kStateFileOpener, halde::MakeRefCounted<StdFileOpener>());
    loader.SetState(kStateFontMap, halde::MakeRefCounted<FontMap>());
    // Unlike most states here, the font library is not made fresh: it is the installer's own, so
    // the loader and the installer work on the same one.
    loader.SetState(kStateFontLib, GFX_FontInstaller::GetInstance().GetFontLib());
    loader.SetState(kStatePngSupport, halde::MakeRefCounted<PngSupport>());
    loader.SetState(kStateImageCreator, halde::MakeRefCounted<ImageCreator>(false));
    loader.SetState(kStateImageLoader, halde::MakeRefCounted<GFX_ImageLoader>());
    loader.SetState(kStateTranslator, halde::MakeRefCounted<GFX_Translator>());
    loader.SetState(kStateUrlBuilder, halde::MakeRefCounted<GFX_URLBuilder>());
    // The workers are added before the manager becomes a state, so the loader is never given one
    // without threads. That makes 1 + 4 = 5 workers with 64 KiB of stack each, 320 KiB together.
    auto tasks = halde::MakeRefCounted<ThreadedTaskManager>(kTaskManagerStackSize);
    tasks->AddWorkerThreads(kTaskMaskOne, 1, kWorkerStackSize);
    tasks->AddWorkerThreads(kTaskMaskTwo, 4, kWorkerStackSize);
    loader.SetState(kStateTaskManager, tasks);
    // No cache manager is set in this function; the sizes are applied only if the loader already
    // has one.
    if (const auto cache = loader.GetState<FontCacheManager>()) {
        FontCacheManager::TextureConfig config;
        config.m_TextureWidth = 512;
        config.m_TextureHeight = 512;
        config.m_MaxNumTextures = 8;
        config.m_MaxSlotHeight = 62;
        config.m_SlotPadding = 2;
        config.m_TexUpdWidth = 512;
        config.m_TexUpdHeight = 512;
        cache->SetTextureConfig(config);
    }
    loader.SetState(kStateActionControl, halde::MakeRefCounted<ActionControl>(kActionControlFlags));
    loader.SetState(kStateLog, halde::MakeRefCounted<GFxLogTarn>());
    // The program's UI renderer, with edge anti-aliasing asked for.
    loader.SetState(kStateRenderConfig,
                    halde::MakeRefCounted<RenderConfig>(halde::HdRefCountablePtr<middleware::uikit::Renderer>(&GRendererTarnImpl::GetInstance()),
                                                        RenderConfig::kFlagEdgeAntiAliasing));
}

GFxLoader& GetGFxLoader()
{
    // The first call constructs the module; other threads calling meanwhile wait until it is
    // complete, so none sees a loader with half its states.
    static LoaderModule module;
    return module.m_Loader;
}

void GFxLoader::ClearFontMap() { SetState(middleware::uikit::kStateFontMap, halde::MakeRefCounted<middleware::uikit::FontMap>()); }

// Without a font map state the mapping is silently dropped.
void GFxLoader::MapFont(const std::string& name, const std::string& mappedName, int style, float scale)
{
    if (const auto map = GetState<middleware::uikit::FontMap>()) map->MapFont(name, mappedName, style, scale);
}

bool GFxLoader::FindFontMapping(const std::string& name, FontMapping& mapping) const
{
    const auto map = GetState<middleware::uikit::FontMap>();
    return map && map->GetFontMapping(name, mapping);
}

} // namespace application
