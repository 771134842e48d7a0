/*
 * Ties SDL's pad subsystems to the life of one device node. The constructor starts them, makes the
 * node and scans; each poll then runs the node and turns its readiness into the status. If SDL
 * fails to start, the node stays null and polls and device notices do nothing.
 */
#include "app/input/platform/InputRootImpl.h"

#include <SDL.h>

#include "halde/HdDebuggerLog.h"

namespace application::platform {

namespace {

constexpr Uint32 kSdlSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

} // namespace

InputRootImpl::InputRootImpl() : InputRootImpl(ControllerSettings::GetInstance(), KeyboardStateSource::GetSdl()) {}

InputRootImpl::InputRootImpl(ControllerSettings& settings, KeyboardStateSource& keyboard)
{
    // Pads play while another window has the focus, as pads of other
    // programs do; the environment may still say otherwise.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(kSdlSubsystems) != 0) {
        halde::DebugLogPrintf("> InputRootImpl: SDL game pads are not available: %s\n", SDL_GetError());
        m_Status = kStatusNoInputSystem;
        return;
    }
    m_FlgSdlStarted = true;
    m_Node = halde::MakeRefCounted<InputNodeImpl>(settings, keyboard);
    m_Node->ScanDevices();
}

InputRootImpl::~InputRootImpl()
{
    // Released before SDL stops: the node's destructor joins a running scan thread and lets go of
    // its pads.
    m_Node = nullptr;
    if (!m_FlgSdlStarted || SDL_WasInit(kSdlSubsystems) == 0) return;
    SDL_QuitSubSystem(kSdlSubsystems);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

halde::HdRefCountablePtr<InputNode> InputRootImpl::GetNode(int which)
{
    if (which != 0) return nullptr;
    return m_Node;
}

void InputRootImpl::OnDeviceArrived()
{
    if (m_Node) m_Node->StartScan();
}

void InputRootImpl::OnDeviceRemoved()
{
    if (m_Node) m_Node->PruneDevices();
}

void InputRootImpl::Poll()
{
    if (m_Status == kStatusNoInputSystem || !m_Node) return;
    m_Node->Poll();
    // Does not wait: an unfinished scan is left for a later poll, and pads taken here are first
    // polled next time.
    m_Node->JoinScan();
    m_Status = m_Node->IsReady() ? kStatusReady : kStatusNotReady;
}

} // namespace application::platform
