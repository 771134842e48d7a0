#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/core/RendererHook.h"
#include "app/io/FileContentsRef.h"

namespace application {

class FileData;

// The base of the script loaders that components nest (their
// LuaCodeContainer): loads one script file through the file registry, polls
// it on one hook code, runs it into the owner's Lua state once it is loaded,
// and deletes itself; it also deletes itself at shutdown (hook code 8).
//
//   LuaCodeContainerBase::Launch<CollisionEngine::LuaCodeContainer>(renderer, engine);
//
// A container whose load failed keeps polling until shutdown (the owner
// never becomes ready) and says once on the debug log which file it is.
class LuaCodeContainerBase : public RendererHook {
public:
    ~LuaCodeContainerBase() override;

    void OnRendererEvent(int code) final;

    // Makes a container and starts its load. When the renderer has no device
    // yet nothing is loaded and the container is deleted at once (null).
    // Otherwise it owns itself from here on; the pointer is for observation.
    template <class Container, class... Args>
    static Container* Launch(Renderer& renderer, Args&&... args)
    {
        auto container = std::make_unique<Container>(std::forward<Args>(args)...);
        if (!container->Begin(renderer)) return nullptr;
        return container.release();
    }

protected:
    LuaCodeContainerBase(std::string path, int pollCode) : m_Path(std::move(path)), m_PollCode(pollCode) {}

    // Runs the loaded text into the owner's state. A Lua error outside any
    // protected call (LuaUnprotectedError), or a fatal error the install
    // recorded (ScriptFatalExit::Record, as CallLuaProtected does), stops
    // the program in order.
    virtual void Install(const FileData& contents) = 0;

    const std::string& GetPath() const noexcept { return m_Path; }

private:
    bool Begin(Renderer& renderer);
    void Poll();

    std::string m_Path;
    int m_PollCode;
    Renderer* m_Renderer = nullptr;
    FileContentsRef m_Load;
    bool m_FlgFailureReported = false;
};

} // namespace application
