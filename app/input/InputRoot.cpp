/*
 * Forwards the renderer's events to the platform root and passes each frame on to the synchronised
 * node and the hooks. The platform root steps first, so the others see this frame's device words.
 * Until the ports are assigned, only the platform root is stepped.
 */
#include "app/input/InputRoot.h"

#include "app/core/Renderer.h"
#include "app/input/ActionWordLog.h"
#include "app/input/platform/InputRootImpl.h"

namespace application {

// The log is handed the root because calling GetInstance again while these statics are being built
// would be undefined. Statics die in reverse order, so the log goes before the root.
InputRoot& InputRoot::GetInstance()
{
    static InputRoot instance(Renderer::GetInstance(), std::make_unique<platform::InputRootImpl>());
    // Shows the players' action words in the debug log until the game shows
    // them itself.
    static ActionWordLog actionWordLog(instance);
    return instance;
}

// platformRoot must not be null: the event handlers call through it without a check.
InputRoot::InputRoot(Renderer& renderer, std::unique_ptr<InputRootBase> platformRoot)
    : m_PlatformRoot(std::move(platformRoot))
{
    JoinRendererList(renderer, Renderer::kHookFrameStart);
    JoinRendererList(renderer, Renderer::kHookDeviceArrived);
    JoinRendererList(renderer, Renderer::kHookDeviceRemoved);
    JoinRendererList(renderer, Renderer::kHookCatchUp);
}

InputRoot::~InputRoot()
{
    m_CustomNode.Reset();
    // A hook that outlives the root is left with a link in no list, so its own later unlinking
    // does not reach into this object.
    m_Hooks.UnlinkAll();
    m_PlatformRoot.reset();
    LeaveRendererLists();
}

void InputRoot::SetSeparateCoinSlot(bool separate)
{
    m_FlgSeparateCoinSlot = separate;
    m_PlatformRoot->SetSeparateCoinSlot(separate);
}

void InputRoot::OnRendererEvent(int code)
{
    switch (code) {
    case Renderer::kHookFrameStart: StepFrame(); break;
    case Renderer::kHookDeviceArrived: m_PlatformRoot->OnDeviceArrived(); break;
    case Renderer::kHookDeviceRemoved: m_PlatformRoot->OnDeviceRemoved(); break;
    case Renderer::kHookCatchUp: StepExtraFrame(); break;
    default: break;
    }
}

halde::HdRefCountablePtr<Input> InputRoot::GetInput(int port)
{
    if (!IsReady()) return nullptr;
    if (port == 0 || port == 1) {
        // A local port is also the device id in node 0, the same pairing that AssignPorts writes
        // into the Inputs.
        halde::HdRefCountablePtr<InputNode> node = GetNode(0);
        return node ? node->GetInput(port) : nullptr;
    }
    // AssignPorts covers node 0 alone, so the ports of these Inputs are not set in this class.
    if (!m_CustomNode) return nullptr;
    if (port == kPortSyncPlayer0) return m_CustomNode->GetInput(0);
    if (port == kPortSyncPlayer1) return m_CustomNode->GetInput(1);
    return nullptr;
}

// Ports are given once, on the first frame at which the platform root has
// a status; a root that has one but is not ready never gives them.
void InputRoot::AssignPorts()
{
    if (GetStatus() == kStatusNotReady) return;
    if (IsReady()) {
        if (halde::HdRefCountablePtr<InputNode> node = GetNode(0)) {
            for (int id = 0; id < 2 && id < node->GetDeviceCount(); ++id) {
                if (halde::HdRefCountablePtr<Input> input = node->GetInput(id)) input->SetPort(id);
            }
        }
    }
    // Set even when no node or Input was found, so the assignment is not tried again.
    m_FlgPortsAssigned = true;
}

void InputRoot::StepFrame()
{
    m_PlatformRoot->StepFrame();
    if (!m_FlgPortsAssigned) AssignPorts();
    if (!m_FlgPortsAssigned) return;
    // Held across the calls: a hook may release the root's reference.
    if (halde::HdRefCountablePtr<CustomInputNode> custom = m_CustomNode) custom->OnInputFrame(*this);
    m_Hooks.ForEach([this](InputHook::Link& link) { link.GetOwner().OnInputFrame(*this); });
}

void InputRoot::StepExtraFrame()
{
    m_PlatformRoot->StepExtraFrame();
    // Catch-up passes do not assign ports themselves; they wait for a normal frame to do it.
    if (!m_FlgPortsAssigned) return;
    if (halde::HdRefCountablePtr<CustomInputNode> custom = m_CustomNode) custom->OnExtraFrame(*this);
    m_Hooks.ForEach([this](InputHook::Link& link) { link.GetOwner().OnExtraFrame(*this); });
}

} // namespace application
