#pragma once

#include <memory>

#include "app/core/RendererHook.h"
#include "app/input/CustomInputNode.h"
#include "app/input/Input.h"
#include "app/input/InputHook.h"
#include "app/input/InputRootBase.h"
#include "halde/HdBiLinkable.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class Renderer;

// The one place through which the game reads players. At frame start (hook
// code 2) it has the platform root poll every device, steps the online
// layer's synchronised node, then calls every input hook, the most recently
// joined first; catch-up passes (code 13) do the same with the hooks' extra
// step. Device arrival and removal (codes 10, 11) go to the platform root.
//
// Game thread only, except GetInstance, which start-up calls on the main
// thread before the game thread runs; nothing here takes a lock.
class InputRoot final : public RendererHook, public InputRootBase {
public:
    // The program's root over the platform input layer, built on first use.
    static InputRoot& GetInstance();

    // Joins the renderer's hook lists 2, 10, 11 and 13.
    InputRoot(Renderer& renderer, std::unique_ptr<InputRootBase> platformRoot);
    // Releases the synchronised node, lets go of the hooks still linked (they
    // keep their own links), deletes the platform root, leaves the renderer.
    ~InputRoot() override;

    int GetStatus() const override { return m_PlatformRoot->GetStatus(); }
    bool IsReady() const override { return m_PlatformRoot->IsReady(); }
    halde::HdRefCountablePtr<InputNode> GetNode(int which) override { return m_PlatformRoot->GetNode(which); }
    std::pair<int, int> GetCoinMode() const override { return m_PlatformRoot->GetCoinMode(); }
    void SetCoinMode(int first, int second) override { m_PlatformRoot->SetCoinMode(first, second); }
    void SetSeparateCoinSlot(bool separate) override;
    bool PlatformQuery() override { return m_PlatformRoot->PlatformQuery(); }
    void StepFrame() override;
    void StepExtraFrame() override;
    void PlatformNotify(int value) override { m_PlatformRoot->PlatformNotify(value); }

    void OnRendererEvent(int code) override;

    // Ports 0 and 1: the local players' Inputs; -2 and -3: the synchronised
    // players' Inputs. None while the root is not ready, for any other port,
    // and for -2 and -3 while no synchronised node is installed.
    halde::HdRefCountablePtr<Input> GetInput(int port);

    // Installs the online layer's synchronised node (releasing any earlier
    // one); null removes it.
    void SetCustomInputNode(halde::HdRefCountablePtr<CustomInputNode> node) { m_CustomNode = std::move(node); }
    CustomInputNode* GetCustomInputNode() const noexcept { return m_CustomNode.Get(); }

    bool IsSeparateCoinSlot() const noexcept { return m_FlgSeparateCoinSlot; }
    bool ArePortsAssigned() const noexcept { return m_FlgPortsAssigned; }
    InputRootBase& GetPlatformRoot() const noexcept { return *m_PlatformRoot; }

    // Puts a hook's link at the front of the list.
    void LinkHook(InputHook::Link& link) noexcept { m_Hooks.PushFront(link); }
    int CountHooks() const noexcept { return m_Hooks.Count(); }

private:
    using HookList = halde::HdBiList<InputHook::Link, InputHookLinkTag>;

    void AssignPorts();

    std::unique_ptr<InputRootBase> m_PlatformRoot;
    HookList m_Hooks;
    halde::HdRefCountablePtr<CustomInputNode> m_CustomNode;
    bool m_FlgPortsAssigned = false;
    bool m_FlgSeparateCoinSlot = false;
};

} // namespace application
