#include "app/input/platform/SdlEventLatch.h"

#include "halde/platform/SimpleWindow.h"

namespace application::platform {

namespace {

std::atomic<SdlEventLatch*> g_Current{nullptr};

// Buttons past the 32 a press word holds are read only while held.
constexpr int kPressBits = 32;

void Latch(std::map<SDL_JoystickID, std::uint32_t>& presses, SDL_JoystickID instanceId, int button)
{
    if (button < 0 || button >= kPressBits) return;
    presses[instanceId] |= 1u << button;
}

std::uint32_t Take(std::map<SDL_JoystickID, std::uint32_t>& presses, SDL_JoystickID instanceId)
{
    const auto found = presses.find(instanceId);
    if (found == presses.end()) return 0;
    const std::uint32_t bits = found->second;
    presses.erase(found);
    return bits;
}

} // namespace

SdlEventLatch::SdlEventLatch()
{
    // Keys already held when the latch starts are seen from their release
    // on; the focus is the one SDL has now.
    m_FlgFocused = SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetKeyboardFocus() != nullptr;
    SDL_AddEventWatch(&SdlEventLatch::Watch, this);
    g_Current.store(this);
}

SdlEventLatch::~SdlEventLatch()
{
    SDL_DelEventWatch(&SdlEventLatch::Watch, this);
    SdlEventLatch* expected = this;
    g_Current.compare_exchange_strong(expected, nullptr);
}

SdlEventLatch* SdlEventLatch::GetCurrent() noexcept { return g_Current.load(); }

int SdlEventLatch::Watch(void* userData, SDL_Event* event)
{
    if (event) static_cast<SdlEventLatch*>(userData)->OnEvent(*event);
    return 0;
}

void SdlEventLatch::OnEvent(const SDL_Event& event)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        OnKey(event);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) m_FlgFocused = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) m_FlgFocused = false;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        Latch(m_ControllerPresses, event.cbutton.which, event.cbutton.button);
        break;
    case SDL_JOYBUTTONDOWN:
        Latch(m_JoystickPresses, event.jbutton.which, event.jbutton.button);
        break;
    case SDL_JOYDEVICEREMOVED:
        m_ControllerPresses.erase(event.jdevice.which);
        m_JoystickPresses.erase(event.jdevice.which);
        break;
    default:
        break;
    }
}

void SdlEventLatch::OnKey(const SDL_Event& event)
{
    const SDL_KeyboardEvent& key = event.key;
    const int scancode = key.keysym.scancode;
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
    const std::size_t index = static_cast<std::size_t>(scancode);
    const bool down = key.state == SDL_PRESSED;
    if (halde::platform::SimpleWindow::IsDisplayModeKey(event)) {
        m_DisplayModeKeys[index] = 1;
        m_Held[index] = 0;
        return;
    }
    // The switch's key stays released while it repeats; a fresh press (the
    // release may have been lost with the focus) is a key again.
    if (m_DisplayModeKeys[index] && down && key.repeat != 0) return;
    m_DisplayModeKeys[index] = 0;
    m_Held[index] = down ? 1 : 0;
    if (down) m_Pressed[index] = 1;
}

bool SdlEventLatch::TakeKeyboard(ScancodeStates& states)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_FlgFocused) {
        // Presses made before the focus left do not come back with it.
        m_Pressed.fill(0);
        states.fill(0);
        return false;
    }
    for (std::size_t i = 0; i < states.size(); ++i) states[i] = m_Held[i] | m_Pressed[i];
    m_Pressed.fill(0);
    return true;
}

std::uint32_t SdlEventLatch::TakeControllerPresses(SDL_JoystickID instanceId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Take(m_ControllerPresses, instanceId);
}

std::uint32_t SdlEventLatch::TakeJoystickPresses(SDL_JoystickID instanceId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Take(m_JoystickPresses, instanceId);
}

} // namespace application::platform
