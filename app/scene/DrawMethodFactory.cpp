/*
 * Turns named declarations into drawable methods in two stages. Declaring checks the layout,
 * stores the record and starts the shader file loads; asking for a method later collects the
 * loaded text, builds device shaders from it and joins them in a method. Until both files have
 * arrived and a device is set, a request for a method that is not cached yields null and can
 * simply be repeated. The shader and method caches hold weak proxies only, so they share objects
 * that are in use without keeping them alive.
 */
#include "app/scene/DrawMethodFactory.h"

#include "app/io/FileContentsRegistry.h"
#include "app/io/PollStateInterface.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

// Methods are cached per declaration and render target.
std::uint32_t MakeCacheKey(std::int32_t declarationId, std::int32_t renderTargetIndex)
{
    // The id fills the low 16 bits and the target index the high ones: id 3 on target 2 gives
    // 0x00020003. Keys stay distinct as long as both numbers fit in 16 bits.
    return (static_cast<std::uint32_t>(declarationId) & 0xFFFFu) | (static_cast<std::uint32_t>(renderTargetIndex) << 16);
}

// The proxy can outlast its holder and then returns null, so an entry that is present may still
// count as a miss. The downcast relies on each map receiving one holder type: callers must pair
// Holder with the map that stores it.
template <class Holder>
halde::HdRefCountablePtr<Holder> GetLiveHolder(
    const std::map<std::string, halde::HdRefCountablePtr<draw_method_detail::ShaderHolder::WeakProxy>>& holders,
    const std::string& key)
{
    const auto found = holders.find(key);
    if (found == holders.end() || !found->second->Get()) return nullptr;
    return halde::HdRefCountablePtr<Holder>(static_cast<Holder*>(found->second->Get()));
}

} // namespace

DrawMethodFactory& DrawMethodFactory::GetInstance()
{
    static DrawMethodFactory instance;
    return instance;
}

// The file registry is built first so that it outlives the factory's loads
// at exit.
DrawMethodFactory::DrawMethodFactory()
{
    FileContentsRegistry::GetInstance();
    JoinRendererList(Renderer::kHookShutdown);
}

// Both checks run before anything is stored or requested, so a rejected declaration starts no load
// and uses up no id.
void DrawMethodFactory::Declare(std::string& error, const std::string& name, std::int32_t renderTargetIndex,
                                const std::string& vertexShaderPath, const std::string& vertexLayout,
                                const std::string& pixelShaderPath, const DrawMethod::Words& words)
{
    error.clear();
    if (m_Declarations.contains(name)) {
        error = "draw method name redefined:" + name;
        return;
    }
    DrawMethodDeclaration declaration;
    if (!DrawMethodDeclaration::ParseVertexLayout(vertexLayout, declaration.m_VertexElements,
                                                  declaration.m_VertexSize)) {
        error = "SceneConfig.DeclDrawMethod: vdecl format error (" + vertexLayout + ")\n";
        return;
    }
    RequestShaderFile(vertexShaderPath);
    RequestShaderFile(pixelShaderPath);
    // Ids start at 1 and are given only to accepted declarations. Being positive, they differ from
    // the select-only id, and DrawOrderTable binds methods with positive ids only.
    declaration.m_Id = ++m_DeclarationCounter;
    declaration.m_RenderTargetIndex = renderTargetIndex;
    declaration.m_VertexShaderPath = vertexShaderPath;
    // The layout is part of the key because the device builds a vertex shader from the elements as
    // well as the source: one file used with "p3" and with "p3t2" needs two shaders.
    declaration.m_VertexShaderKey = vertexShaderPath + vertexLayout;
    declaration.m_PixelShaderPath = pixelShaderPath;
    declaration.m_Words = words;
    m_Declarations.emplace(name, std::move(declaration));
}

// A path is known from its first request on, either in the load map (loading or failed) or in the
// file map (read), so methods that share a shader file cause one load.
void DrawMethodFactory::RequestShaderFile(const std::string& path)
{
    if (m_LoadsByPath.contains(path) || m_FilesByPath.contains(path)) return;
    FileContentsRef load = FileContentsRegistry::GetInstance().Load<FileData>(path);
    // The set must receive the load before the next line moves it into the map.
    m_PendingLoads.Add(load);
    m_LoadsByPath.emplace(path, std::move(load));
}

// Moves a finished load from the load map to the file map, at the first request after it
// completes. The file map keeps ownership and its entries are not removed, so the returned pointer
// stays valid for the factory's lifetime.
const FileData* DrawMethodFactory::GetShaderFile(const std::string& path)
{
    if (const auto file = m_FilesByPath.find(path); file != m_FilesByPath.end()) return file->second.Get();
    const auto load = m_LoadsByPath.find(path);
    if (load == m_LoadsByPath.end()) return nullptr;
    halde::HdRefCountablePtr<FileData> contents;
    load->second.Poll(contents);
    if (!contents) {
        // A failed load stays in the load map, so the file stays failed: a
        // later declaration of the same path does not load it again.
        if (load->second.GetState() == kPollStateFailed) ReportFailedShaderFile(path);
        return nullptr;
    }
    m_LoadsByPath.erase(load);
    return m_FilesByPath.emplace(path, std::move(contents)).first->second.Get();
}

// Looks for a live shader before touching the file, so sharing needs neither the file text nor the
// device. A failure stores nothing, and the next request goes through the same steps again.
DrawMethodFactory::VshHolderPtr DrawMethodFactory::GetVertexShader(const DrawMethodDeclaration& declaration)
{
    if (VshHolderPtr live = GetLiveHolder<draw_method_detail::VshHolder>(m_VertexShaders,
                                                                         declaration.m_VertexShaderKey)) {
        return live;
    }
    const FileData* file = GetShaderFile(declaration.m_VertexShaderPath);
    if (!file || !m_Device || !m_Device->HasImpl()) return nullptr;
    halde::platform::ShaderPtr shader =
        m_Device->GetImpl()->CreateVertexShader(declaration.m_VertexElements, file->GetText());
    if (!shader || shader->IsNull()) {
        halde::DebugLogPrintf("> DrawMethodFactory: cannot make the vertex shader %s\n",
                              declaration.m_VertexShaderPath.c_str());
        return nullptr;
    }
    auto holder = halde::MakeRefCounted<draw_method_detail::VshHolder>(std::move(shader));
    // The key may still be present with the proxy of a holder that has died; insert_or_assign
    // replaces it, where emplace would keep the dead one.
    m_VertexShaders.insert_or_assign(declaration.m_VertexShaderKey, HolderProxyPtr(&holder->GetWeakProxy()));
    return holder;
}

// Works like GetVertexShader, but the path alone is the key, since a pixel shader is made from its
// source without a vertex layout.
DrawMethodFactory::PshHolderPtr DrawMethodFactory::GetPixelShader(const DrawMethodDeclaration& declaration)
{
    if (PshHolderPtr live = GetLiveHolder<draw_method_detail::PshHolder>(m_PixelShaders,
                                                                         declaration.m_PixelShaderPath)) {
        return live;
    }
    const FileData* file = GetShaderFile(declaration.m_PixelShaderPath);
    if (!file || !m_Device || !m_Device->HasImpl()) return nullptr;
    halde::platform::ShaderPtr shader = m_Device->GetImpl()->CreatePixelShader(file->GetText());
    if (!shader || shader->IsNull()) {
        halde::DebugLogPrintf("> DrawMethodFactory: cannot make the pixel shader %s\n",
                              declaration.m_PixelShaderPath.c_str());
        return nullptr;
    }
    auto holder = halde::MakeRefCounted<draw_method_detail::PshHolder>(std::move(shader));
    m_PixelShaders.insert_or_assign(declaration.m_PixelShaderPath, HolderProxyPtr(&holder->GetWeakProxy()));
    return holder;
}

void DrawMethodFactory::SweepDeadMethods()
{
    std::erase_if(m_MethodCache, [](const auto& entry) { return entry.second->Get() == nullptr; });
}

DrawMethodPtr DrawMethodFactory::GetOrCreate(std::string_view name, const DrawMethodDeclaration& declaration)
{
    return GetOrCreateFor(name, declaration, declaration.m_RenderTargetIndex);
}

// The render target is part of the method key but not of the shader keys, so one declaration drawn
// into two targets gives two methods that can share their shaders.
DrawMethodPtr DrawMethodFactory::GetOrCreateFor(std::string_view name, const DrawMethodDeclaration& declaration,
                                                std::int32_t renderTargetIndex)
{
    // The sweep has to come before the lookup: it removes entries whose method is gone, which is
    // why a hit below is returned without a null test.
    SweepDeadMethods();
    const std::uint32_t key = MakeCacheKey(declaration.m_Id, renderTargetIndex);
    if (const auto cached = m_MethodCache.find(key); cached != m_MethodCache.end()) {
        return DrawMethodPtr(cached->second->Get());
    }
    VshHolderPtr vertexShader = GetVertexShader(declaration);
    PshHolderPtr pixelShader = GetPixelShader(declaration);
    if (!vertexShader || !pixelShader) return nullptr;
    auto method = halde::MakeRefCounted<DrawMethod>(std::string(name), declaration.m_Id, renderTargetIndex,
                                                    std::move(vertexShader),
                                                    std::move(pixelShader), declaration.m_Words);
    m_MethodCache.insert_or_assign(key, halde::HdRefCountablePtr<DrawMethod::WeakProxy>(&method->GetWeakProxy()));
    return method;
}

DrawMethodPtr DrawMethodFactory::Find(std::string_view name, std::int32_t renderTargetIndex)
{
    const DrawMethodDeclaration* declaration = FindDeclaration(name);
    return declaration ? GetOrCreateFor(name, *declaration, renderTargetIndex) : nullptr;
}

// The map compares with std::less<>, so the lookup needs no temporary string. Declarations are not
// removed and map nodes do not move, so the pointer survives later Declare calls.
const DrawMethodDeclaration* DrawMethodFactory::FindDeclaration(std::string_view name) const
{
    const auto found = m_Declarations.find(name);
    return found == m_Declarations.end() ? nullptr : &found->second;
}

DrawMethodPtr DrawMethodFactory::CreateSelectOnlyMethod(std::int32_t renderTargetIndex)
{
    return halde::MakeRefCounted<DrawMethod>(kSelectOnlyName, DrawMethod::kSelectOnlyId, renderTargetIndex, nullptr,
                                             nullptr, DrawMethod::Words{0x200020, 0, 0});
}

// A shader that cannot be read leaves the screen black: say which, once.
void DrawMethodFactory::ReportFailedShaderFile(const std::string& path)
{
    // insert reports false in second for a path already in the set, which ends repeated calls
    // before the log line.
    if (!m_ReportedFailures.insert(path).second) return;
    halde::DebugLogPrintf("> DrawMethodFactory: cannot load the shader file %s\n", path.c_str());
}

// The loop does not stop at the first failure, so one call names each failed file found in the
// map.
bool DrawMethodFactory::CheckFailedShaderFiles()
{
    bool failed = false;
    for (auto& [path, load] : m_LoadsByPath) {
        if (load.GetState() != kPollStateFailed) continue;
        ReportFailedShaderFile(path);
        failed = true;
    }
    return failed;
}

bool DrawMethodFactory::IsReady() const
{
    // Declarations are tested as well, because before the first Declare call the set has no loads
    // to wait for and would look finished.
    return m_Device && !m_Declarations.empty() && m_PendingLoads.IsEmpty() && !m_PendingLoads.IsFailed();
}

void DrawMethodFactory::OnRendererEvent(int code)
{
    // Without the device IsReady is false and no new shader is made, though methods still alive in
    // the cache can be returned.
    if (code == Renderer::kHookShutdown) m_Device = nullptr;
}

} // namespace application
