#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/sound/WwiseBank.h"
#include "app/sound/WwiseGameObject.h"
#include "halde/HdRefCountablePtr.h"

namespace halde {
class HdDevice;
}

namespace application {

// The program's layer over the sound engine, one for the program's life: it
// starts and stops the engine, renders audio at the end of every frame (hook
// list 5), hands out game-object identifiers (reusing freed ones, newest
// first) and shares sound banks by name while anyone holds them.
//
// Init and Term run on the main thread before the game thread starts and
// after it ended; everything else on the game thread. The bank cache and
// the free identifiers have no lock for that reason.
class WwiseIntegrator final : public RendererHook {
public:
    // The engine's default listener: registered by Init, never handed out as
    // an object identifier.
    static constexpr std::uint64_t kListenerID = 10000;
    static constexpr const char* kListenerName = "Listener (Default)";
    // Banks and media are found here, relative to the current folder (the
    // data folder, which start-up enters).
    static constexpr const char* kBasePath = "sound/";

    // Built on first use without touching the engine.
    static WwiseIntegrator& GetInstance();

    ~WwiseIntegrator() override;

    // Starts the engine, registers the default listener and joins hook list 5.
    // False when the engine did not start (everything is stopped again) or
    // when already initialised (nothing changes). The device and the program
    // folder are not needed by this engine: it opens its own audio device and
    // finds its banks under the data folder.
    bool Init(halde::HdDevice* device, std::string programFolder);

    // Stops everything Init started, in order: sounds, game objects, banks,
    // the engine. Safe when nothing or part was started, and more than once;
    // Init may start the engine again afterwards.
    void Term();

    bool IsInitialised() const { return m_FlgInitialised; }

    // Hook list 5 (end of frame): applies the frame's sound commands.
    void OnRendererEvent(int code) override;

    // A new identifier registered with the engine, or 0 when not initialised.
    std::uint64_t AllocateGameObjectID();
    // A new emitter with an identifier from AllocateGameObjectID (maybe 0).
    std::unique_ptr<WwiseGameObject> CreateGameObject();

    // The bank of that name: the live one when someone holds it, else a new
    // one whose preparation starts now.
    halde::HdRefCountablePtr<WwiseBank> LoadBank(const std::string& name);

    // Global state, and global game parameters (no transition).
    void SetState(const std::string& group, const std::string& state);
    void SetRTPCValue(const std::string& name, float value);
    void ResetRTPCValue(const std::string& name);

    // Loads the bank and, once it is prepared, posts the event its "startup"
    // line names on an emitter of the integrator's own (at the next end of
    // frame after the engine reported). Term releases both. Call after Init.
    void PlayStartupMusic(const std::string& bankName);

private:
    friend class WwiseGameObjectImpl;

    WwiseIntegrator();

    // A destroyed game object's identifier comes back.
    void FreeGameObjectID(std::uint64_t id);
    void UpdateStartupMusic();
    void StopStartupMusic();

    std::vector<std::uint64_t> m_FreeIDs;
    // The last identifier handed out from the counter.
    std::uint64_t m_IDCounter = 0;
    // Weak references by name, byte-wise order.
    std::map<std::string, filecontents_detail::ThreadSafeWeakSupportRefCountable::WeakRef> m_BankMap;
    bool m_FlgInitialised = false;

    halde::HdRefCountablePtr<WwiseBank> m_StartupMusicBank;
    std::unique_ptr<WwiseGameObject> m_StartupMusicObject;
    bool m_FlgStartupMusicPending = false;
};

} // namespace application
