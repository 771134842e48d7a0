#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Facilities of the kit that the loader only stores and hands back: movies
// here are Lua text, binding happens on the loading thread and the kit
// starts no threads of its own. The image decoders fill in with the image
// support.

class ZlibSupport final : public State {
public:
    static constexpr int kStateKind = kStateZlibSupport;

    ZlibSupport() noexcept : State(kStateZlibSupport) {}
};

class PngSupport final : public State {
public:
    static constexpr int kStateKind = kStatePngSupport;

    PngSupport() noexcept : State(kStatePngSupport) {}
};

// Given to the loader at construction; it has no kind of its own.
class JpegSupport : public halde::HdRefCountable<JpegSupport, halde::HdAtomicInt> {};

class ImageCreator final : public State {
public:
    static constexpr int kStateKind = kStateImageCreator;

    explicit ImageCreator(bool keepBindData) noexcept : State(kStateImageCreator), m_FlgKeepBindData(keepBindData) {}
    bool IsKeepingBindData() const noexcept { return m_FlgKeepBindData; }

private:
    bool m_FlgKeepBindData;
};

// The worker-thread configuration of background tasks, kept for the
// program's view; no thread is started.
class ThreadedTaskManager final : public State {
public:
    static constexpr int kStateKind = kStateTaskManager;

    struct WorkerThreads {
        unsigned m_TaskMask = 0;
        unsigned m_Count = 0;
        unsigned m_StackSize = 0;
    };

    explicit ThreadedTaskManager(unsigned defaultStackSize) noexcept
        : State(kStateTaskManager), m_DefaultStackSize(defaultStackSize)
    {
    }

    void AddWorkerThreads(unsigned taskMask, unsigned count, unsigned stackSize)
    {
        m_Workers.push_back({taskMask, count, stackSize});
    }
    unsigned GetDefaultStackSize() const noexcept { return m_DefaultStackSize; }
    const std::vector<WorkerThreads>& GetWorkerThreads() const noexcept { return m_Workers; }

private:
    unsigned m_DefaultStackSize;
    std::vector<WorkerThreads> m_Workers;
};

class ActionControl final : public State {
public:
    static constexpr int kStateKind = kStateActionControl;

    // Script messages name the files of root and child movies.
    static constexpr unsigned kLogRootFilenames = 0x4;
    static constexpr unsigned kLogChildFilenames = 0x8;

    explicit ActionControl(unsigned flags) noexcept : State(kStateActionControl), m_Flags(flags) {}
    unsigned GetActionFlags() const noexcept { return m_Flags; }

private:
    unsigned m_Flags;
};

class GlyphCache;

// The glyph cache with its texture layout (state kind 17); the loader has
// one from the start, which the program reconfigures before text is drawn.
// It also remembers the font names already reported missing.
class FontCacheManager final : public State {
public:
    static constexpr int kStateKind = kStateFontCacheManager;

    struct TextureConfig {
        unsigned m_TextureWidth = 1024;
        unsigned m_TextureHeight = 1024;
        unsigned m_MaxNumTextures = 1;
        unsigned m_MaxSlotHeight = 48;
        unsigned m_SlotPadding = 2;
        unsigned m_TexUpdWidth = 256;
        unsigned m_TexUpdHeight = 512;
    };

    FontCacheManager() noexcept;
    ~FontCacheManager() override;

    void SetTextureConfig(const TextureConfig& config) noexcept { m_Config = config; }
    const TextureConfig& GetTextureConfig() const noexcept { return m_Config; }

    // The cache, made with the configuration in force on first use. Game
    // thread only.
    GlyphCache& GetGlyphCache();
    // True the first time name is reported; any thread.
    bool NoteMissingFont(const std::string& name);

private:
    TextureConfig m_Config;
    std::unique_ptr<GlyphCache> m_GlyphCache;
    std::mutex m_MissingMutex;
    std::set<std::string> m_MissingFonts;
};

} // namespace middleware::uikit
