/*
 * Starts a stage's four loads and polls them from the after-draw hook until every one is loaded or
 * one has failed. On success the results go to the root's ApplyConfig, which destroys this object,
 * so no member may be touched after that call. On failure the stage-built state is marked failed
 * and the container leaves the renderer lists without deleting itself.
 */
#include "app/stage/BgRootNodeResourceContainer.h"

#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"

namespace application {

namespace {

constexpr const char* kPanelSuffix = "_panel.pcs";
constexpr const char* kObjectBankSuffix = "_object";

} // namespace

BgRootNode::ResourceContainer::ResourceContainer(BgRootNode& owner, const std::string& path) : m_Owner(owner)
{
    FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
    m_ConfigLoad = registry.Load<FileData>(path + kConfigFileSuffix);
    m_SpriteLoad = registry.Request(path + kPanelSuffix, std::make_unique<PCSFileData::DeferredTextureLoader>());
    m_StageObjectBank = AnimObjBank::Get(path + kObjectBankSuffix, true);
    BgRootNode::InstallStageRandom(*m_StageObjectBank);
    m_CommonEffectBank = AnimObjBank::Get(AnimObjBank::kCommonEffectBankName, true);
    m_PendingLoads.Add(m_ConfigLoad);
    m_PendingLoads.Add(m_SpriteLoad);
    m_PendingLoads.Add(m_StageObjectBank->MakeLoadStateRef());
    m_PendingLoads.Add(m_CommonEffectBank->MakeLoadStateRef());
    // Joined after the load set's own hook: the container deletes itself, and
    // that hook with it, from inside its call, and a hook list walk survives
    // only the deletion of the hook being called and of hooks before it.
    JoinRendererList(Renderer::kHookAfterDraw);
}

BgRootNode::ResourceContainer::~ResourceContainer() = default;

int BgRootNode::ResourceContainer::GetStageBuiltState() const
{
    const PseudoFileLoadState::Entity* entity = m_StageBuilt.GetEntity();
    // A missing entity reads as loaded, so a caller never waits on a state that has nothing behind
    // it.
    return entity ? entity->GetState() : kPollStateLoaded;
}

void BgRootNode::ResourceContainer::AddPendingLoads(FilePollableSet& loads) const
{
    loads.Add(m_ConfigLoad);
    loads.Add(m_SpriteLoad);
    loads.Add(m_StageObjectBank->MakeLoadStateRef());
    loads.Add(m_CommonEffectBank->MakeLoadStateRef());
}

bool BgRootNode::ResourceContainer::HasFailedLoad() const
{
    // Both sources are needed: a load that fails after it was added shows up only in its own live
    // state.
    return m_PendingLoads.IsFailed() || m_ConfigLoad.GetState() == kPollStateFailed ||
           m_SpriteLoad.GetState() == kPollStateFailed || m_StageObjectBank->GetLoadState() == kPollStateFailed ||
           m_CommonEffectBank->GetLoadState() == kPollStateFailed;
}

void BgRootNode::ResourceContainer::MarkFailed() noexcept
{
    if (PseudoFileLoadState::Entity* entity = m_StageBuilt.GetEntity()) entity->Finish(kPollStateFailed);
}

void BgRootNode::ResourceContainer::OnRendererEvent(int code)
{
    if (code != Renderer::kHookAfterDraw) return;
    // Tested before readiness, so one failure ends the wait even while other loads are still
    // queued.
    if (HasFailedLoad()) {
        // The configuration never runs; the root stays without children.
        MarkFailed();
        LeaveRendererLists();
        return;
    }
    // Returning here keeps the hook joined, so the same test runs again after the next drawn
    // frame.
    if (m_ConfigLoad.GetState() != kPollStateLoaded || m_SpriteLoad.GetState() != kPollStateLoaded ||
        !m_StageObjectBank->IsLoaded() || !m_CommonEffectBank->IsLoaded()) {
        return;
    }
    // These local references keep the file data alive through ApplyConfig, although the container
    // and its own load references are destroyed during that call.
    halde::HdRefCountablePtr<FileData> config;
    halde::HdRefCountablePtr<PCSFileData> sprites;
    m_ConfigLoad.Poll(config);
    m_SpriteLoad.Poll(sprites);
    // A load can report loaded and still yield no object of the wanted type; that counts as a
    // failed stage too.
    if (!config || !sprites) {
        MarkFailed();
        LeaveRendererLists();
        return;
    }
    // Deletes this container.
    m_Owner.ApplyConfig(*config, std::move(sprites), m_StageObjectBank, m_CommonEffectBank);
}

} // namespace application
