#pragma once

#include <cstdint>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace halde::platform {

class DeviceBase;

// The memory of one locked texture level. Byte layouts are those of the
// colour format (index 1 is B, G, R, A in memory); rows run from the top of
// the image, pitch bytes apart. Compressed formats are rows of 4x4 blocks.
struct TextureLevelData {
    void* m_Data = nullptr;
    int m_Pitch = 0;
};

// A texture as drawing code holds it. Creating one never yields null: a
// failed creation answers the shared placeholder, whose IsNull is true and
// whose Bind leaves the stage empty.
class TextureBase : public HdRefCountable<TextureBase, HdAtomicInt> {
public:
    virtual bool IsNull() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetLevels() const = 0;
    // The colour format index (HdColourFormat).
    virtual int GetFormat() const = 0;
    virtual void GetSamplerState(std::uint32_t& samplerWord) const = 0;
    virtual bool IsLocked() const = 0;
    // Locking is counted: the first Lock locks every level, the last Unlock
    // unlocks them (and hands the new contents to the device).
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    // {null, 0} for a level that is not locked.
    virtual TextureLevelData GetLevelData(int level) const = 0;
    // Binds the texture to a stage (0 to 7), applying its sampler word there
    // when the stage's current word differs.
    virtual void Bind(DeviceBase& device, int stage) = 0;
    // A second texture object sharing the same image with another sampler word.
    virtual HdRefCountablePtr<TextureBase> CloneWithSamplerState(std::uint32_t samplerWord) = 0;

    std::uint32_t GetSamplerWord() const
    {
        std::uint32_t word = 0;
        GetSamplerState(word);
        return word;
    }
};

using TexturePtr = HdRefCountablePtr<TextureBase>;

} // namespace halde::platform
