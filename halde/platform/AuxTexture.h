#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <epoxy/gl.h>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/AuxDeviceLostTrackable.h"
#include "halde/platform/GlFormats.h"
#include "halde/platform/TextureBase.h"

namespace halde::platform {

// One OpenGL texture with the description it is built from, shared by the
// texture objects that show it. Dynamic textures and render-target surfaces
// are tracked for device loss and rebuilt empty after a reset; managed ones
// keep their contents.
//
// Locked memory is a copy of every level in the format's Direct3D byte
// layout, kept between locks like a managed pool. The last unlock hands the
// copy to OpenGL: at once on the thread that holds the context, otherwise at
// the texture's next bind, so that fill threads may lock and write.
class AuxTexture final : public AuxDeviceLostTrackable, public HdRefCountable<AuxTexture, HdAtomicInt> {
public:
    enum class Usage { kManaged, kDynamic, kRenderTarget };

    struct Desc {
        int m_Width = 0;
        int m_Height = 0;
        int m_Levels = 1;
        Usage m_Usage = Usage::kManaged;
        bool m_FlgNoDiscard = true; // dynamic: the first lock keeps the contents
    };

    // Builds the texture on the thread that holds the context; its name is 0
    // when OpenGL refused. level0, when given, is the first level's contents.
    static HdRefCountablePtr<AuxTexture> Create(const Desc& desc, const gl_detail::GlTextureFormat& format,
                                                std::vector<std::uint8_t> level0 = {});
    ~AuxTexture() override;

    bool HasTexture() const { return m_Name != 0; }
    GLuint GetName() const { return m_Name; }
    // Changes whenever the OpenGL object is built again.
    std::uint64_t GetBuildSerial() const { return m_BuildSerial; }
    const Desc& GetDesc() const { return m_Desc; }
    const gl_detail::GlTextureFormat& GetFormat() const { return *m_Format; }

    bool Lock();
    void Unlock();
    bool IsLocked() const;
    TextureLevelData GetLevelData(int level) const;
    // Hands contents unlocked on another thread to OpenGL (context thread).
    void UploadPending();

    void OnDeviceLost() override;
    void OnDeviceReset() override;

protected:
    // Leaves the device-lost list before destruction begins, then deletes
    // the whole object, whichever base's pointer released it last.
    void Dispose() override
    {
        StopTrackingDeviceLoss();
        delete this;
    }

private:
    AuxTexture(const Desc& desc, const gl_detail::GlTextureFormat& format);

    bool Build();
    void PrepareLockedMemory();
    void ReadBackLevels();
    void UploadLevels();
    int GetLevelWidth(int level) const { return gl_detail::GetLevelDimension(m_Desc.m_Width, level); }
    int GetLevelHeight(int level) const { return gl_detail::GetLevelDimension(m_Desc.m_Height, level); }

    const Desc m_Desc;
    const gl_detail::GlTextureFormat* m_Format;
    GLuint m_Name = 0;
    std::uint32_t m_Generation = 0;
    std::uint64_t m_BuildSerial = 0;

    mutable std::mutex m_Mutex;
    int m_LockCount = 0;
    bool m_FlgPendingUpload = false;
    std::vector<std::vector<std::uint8_t>> m_Levels; // empty until first locked
};

using AuxTexturePtr = HdRefCountablePtr<AuxTexture>;

} // namespace halde::platform
