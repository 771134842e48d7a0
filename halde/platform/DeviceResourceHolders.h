#pragma once

#include <utility>

#include "halde/platform/NullResourceFactory.h"

namespace halde::platform {

// Holds a texture; starts out (and falls back to) the placeholder, so that it
// never holds null.
class TextureHolder {
public:
    TextureHolder() : m_Texture(NullResourceFactoryBase::GetInstance().NullTexture()) {}
    explicit TextureHolder(TexturePtr texture) : TextureHolder() { Set(std::move(texture)); }

    void Set(TexturePtr texture)
    {
        m_Texture = texture ? std::move(texture) : NullResourceFactoryBase::GetInstance().NullTexture();
    }
    void Reset() { Set(nullptr); }
    TextureBase& Get() const { return *m_Texture; }
    TextureBase* operator->() const { return m_Texture.Get(); }
    const TexturePtr& GetPtr() const { return m_Texture; }

private:
    TexturePtr m_Texture;
};

// Holds a shader; starts out (and falls back to) the placeholder.
class ShaderHolder {
public:
    ShaderHolder() : m_Shader(NullResourceFactoryBase::GetInstance().NullShader()) {}
    explicit ShaderHolder(ShaderPtr shader) : ShaderHolder() { Set(std::move(shader)); }

    void Set(ShaderPtr shader)
    {
        m_Shader = shader ? std::move(shader) : NullResourceFactoryBase::GetInstance().NullShader();
    }
    void Reset() { Set(nullptr); }
    ShaderBase& Get() const { return *m_Shader; }
    ShaderBase* operator->() const { return m_Shader.Get(); }
    const ShaderPtr& GetPtr() const { return m_Shader; }

private:
    ShaderPtr m_Shader;
};

// A scoped lock of a texture: it holds a reference for its life, and its end
// unlocks the texture and releases the reference.
class TextureLock {
public:
    explicit TextureLock(TexturePtr texture) : m_Texture(std::move(texture))
    {
        m_FlgLocked = m_Texture && m_Texture->Lock();
    }
    ~TextureLock()
    {
        if (m_FlgLocked) m_Texture->Unlock();
    }
    TextureLock(const TextureLock&) = delete;
    TextureLock& operator=(const TextureLock&) = delete;

    bool IsLocked() const { return m_FlgLocked; }
    TextureLevelData GetLevelData(int level) const
    {
        return m_FlgLocked ? m_Texture->GetLevelData(level) : TextureLevelData{};
    }

private:
    TexturePtr m_Texture;
    bool m_FlgLocked = false;
};

} // namespace halde::platform
