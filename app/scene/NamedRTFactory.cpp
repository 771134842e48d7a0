/*
 * Keeps two parallel vectors, one of declarations and one of weak proxies, both addressed by
 * target index, and a map from name to index. Declare grows the two vectors together;
 * GetRenderTarget makes a device target from the declaration on request and stores only its proxy,
 * so the target lives as long as the callers hold it. Making one needs a device from SetDevice,
 * which the shutdown event takes away again.
 */
#include "app/scene/NamedRTFactory.h"

#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

constexpr std::size_t kReservedSlots = 32;

bool IsInRange(std::int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

} // namespace

NamedRTFactory& NamedRTFactory::GetInstance()
{
    static NamedRTFactory instance;
    return instance;
}

NamedRTFactory::NamedRTFactory()
{
    m_Declarations.reserve(kReservedSlots);
    m_LiveTargets.reserve(kReservedSlots);
    JoinRendererList(Renderer::kHookShutdown);
}

void NamedRTFactory::Declare(const NamedRTDeclaration& declaration)
{
    const std::int32_t index = declaration.m_Index;
    // Index 0 is the main target and never declared; feature ids start at 1.
    if (index < 1) return;
    // When a name moves to a new index only this entry changes; the record at its former index
    // stays and can still be reached by index.
    m_IndicesByName.insert_or_assign(declaration.m_Name, index);
    // Index 5 needs six elements. Slots passed over on the way keep m_Index -1 and a null proxy.
    const auto needed = static_cast<std::size_t>(index) + 1;
    if (m_Declarations.size() < needed) {
        m_Declarations.resize(needed);
        m_LiveTargets.resize(needed);
    }
    // A target already alive at this index keeps the values it was made from; the new record takes
    // effect when the next one is made.
    m_Declarations[static_cast<std::size_t>(index)] = declaration;
}

std::int32_t NamedRTFactory::FindIndex(std::string_view name) const
{
    const auto found = m_IndicesByName.find(name);
    return found == m_IndicesByName.end() ? 0 : found->second;
}

NamedRenderTargetPtr NamedRTFactory::GetRenderTarget(std::int32_t index)
{
    if (!IsInRange(index, m_Declarations.size())) return nullptr;
    const auto slot = static_cast<std::size_t>(index);
    // A proxy outlives its target: a null pointer here means never made, a null Get() means made
    // and since destroyed. Both lead to a new target below.
    if (m_LiveTargets[slot] && m_LiveTargets[slot]->Get()) return NamedRenderTargetPtr(m_LiveTargets[slot]->Get());
    const NamedRTDeclaration& record = m_Declarations[slot];
    if (!record.IsDeclared() || !m_Device || !m_Device->HasImpl()) return nullptr;

    halde::platform::RenderTargetPtr target = m_Device->GetImpl()->CreateRenderTarget(
        record.m_Width, record.m_Height, record.m_SurfaceCount, record.m_PixelFormat, record.m_DepthFormat);
    // Nothing is cached yet, so after a failure the next request tries again.
    if (!target || target->IsNull()) return nullptr;
    target->SetScaleLimit(record.m_ScaleLimit);
    target->SetKeepContents(record.m_FlgKeepContents);

    const halde::HdClearRecord clear{record.m_ClearColour, record.m_ClearDepth, record.m_ClearStencil,
                                     record.m_ClearFlags};
    NamedRenderTargetPtr named =
        halde::MakeRefCounted<NamedRenderTarget>(record.m_Name, record.m_Index, std::move(target), clear);
    m_LiveTargets[slot] = halde::HdRefCountablePtr<NamedRenderTarget::WeakProxy>(&named->GetWeakProxy());
    return named;
}

NamedRenderTarget* NamedRTFactory::GetRecord(std::int32_t index) const
{
    if (index < 1 || !IsInRange(index, m_LiveTargets.size())) return nullptr;
    const auto& proxy = m_LiveTargets[static_cast<std::size_t>(index)];
    return proxy ? proxy->Get() : nullptr;
}

halde::platform::TexturePtr NamedRTFactory::GetTexture(std::string_view name, std::uint32_t samplerWord) const
{
    const auto found = m_IndicesByName.find(name);
    NamedRenderTarget* target = found == m_IndicesByName.end() ? nullptr : GetRecord(found->second);
    if (!target) return halde::platform::NullResourceFactoryBase::GetInstance().NullTexture();
    return target->GetDeviceTarget()->GetTexture(0, samplerWord);
}

// A slot that was passed over also gives a record, so callers must test IsDeclared() as well as
// null. The pointer goes stale when a later Declare resizes the vector.
const NamedRTDeclaration* NamedRTFactory::GetDeclaration(std::int32_t index) const
{
    return IsInRange(index, m_Declarations.size()) ? &m_Declarations[static_cast<std::size_t>(index)] : nullptr;
}

void NamedRTFactory::OnRendererEvent(int code)
{
    // Living targets are still returned afterwards, but no new ones are made until a device is set
    // again.
    if (code == Renderer::kHookShutdown) m_Device = nullptr;
}

} // namespace application
