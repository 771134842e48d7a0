#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/RenderTargetBase.h"
#include "halde/platform/ShaderBase.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace halde::platform {

// The interface of the device implementation behind HdDevice: the window's
// messages, the device's life cycle (checks, reset, the pause hand-shake with
// the game thread, display-mode requests), resources, render state, drawing,
// the frame and presentation.
//
// Threads: drawing, state, binding and creation run on the thread that holds
// the graphics context (the game thread while it runs, the main thread before
// it starts, after it ends and while it is parked); the messages, checks and
// display changes run on the main thread; the flags may be read anywhere.
class DeviceBase {
public:
    virtual ~DeviceBase() = default;

    // Takes at most one window message and dispatches it; true when it was
    // the quit message, whose value becomes the exit code.
    virtual bool PumpMessage() = 0;
    // The kept exit code: the low 16 bits of the quit message's value,
    // sign-extended.
    virtual int GetExitCode() const = 0;

    // Whether an input device arrived / was removed since the last call;
    // reading clears the flag.
    virtual bool TakeDeviceArrival() = 0;
    virtual bool TakeDeviceRemoval() = 0;

    // 1 usable, 2 lost, 3 was not reset and has just been reset, 0 failure
    // (the quit message -1 has been posted).
    virtual int CheckAndReset() = 0;
    // 1 usable, 2 lost, 3 not reset, 0 failure (the quit message -1 has been
    // posted).
    virtual int CheckCooperativeLevel() = 0;

    // Bit 0 separate alpha blending, bit 2 two-sided stencil, bit 3 (value 8)
    // drawing needs the half-pixel offset (see HdDeviceFeature).
    virtual const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const = 0;
    // The largest side of a texture the device can make, in texels.
    virtual int GetMaxTextureSize() const = 0;

    // A window or display size to apply; (-1, -1) asks for the desktop size.
    // A pair other than (0, 0) is pending.
    virtual void RequestWindowSize(int width, int height) = 0;
    // The frame every scene draws into: 1280 by 720.
    virtual int GetFrameWidth() const = 0;
    virtual int GetFrameHeight() const = 0;
    // The platform's window object (an SDL_Window), or null.
    virtual void* GetNativeDevice() const = 0;

    // --- Resources: never null; failures answer placeholders (IsNull). ---
    // A managed texture: its contents survive a device reset.
    virtual TexturePtr CreateTexture(int width, int height, int levels, int colourFormat,
                                     std::uint32_t samplerWord) = 0;
    // One level, lost on device reset and recreated empty; without the
    // no-discard flag every first lock discards the contents.
    virtual TexturePtr CreateDynamicTexture(int width, int height, int colourFormat, std::uint32_t samplerWord,
                                            bool noDiscard) = 0;
    // Decoded from a PNG or JPEG file in memory; size and format from the file.
    virtual TexturePtr CreateTextureFromMemory(const void* bytes, std::size_t size, std::uint32_t samplerWord) = 0;
    virtual TexturePtr CloneTexture(TextureBase& texture, std::uint32_t samplerWord) = 0;
    // surfaceCount 1 to 4; the new target is cleared once to transparent black.
    virtual RenderTargetPtr CreateRenderTarget(int width, int height, int surfaceCount, int colourFormat,
                                               int depthFormat) = 0;
    virtual VertexBufferPtr CreateVertexBuffer(int size) = 0;
    // Lost on device reset and recreated with undefined contents.
    virtual VertexBufferPtr CreateDynamicVertexBuffer(int size) = 0;
    // The shader together with its vertex format; the code is GLSL source
    // (see ShaderBase).
    virtual ShaderPtr CreateVertexShader(std::span<const HdVertexElement> format, std::string_view code) = 0;
    virtual ShaderPtr CreatePixelShader(std::string_view code) = 0;

    // --- The frame ---
    // Begins the scene with the frame target bound as render target.
    virtual void BeginScene() = 0;
    // Copies the frame onto the window's back buffer, scaled to fit with its
    // aspect kept and black bars where the shapes differ, and ends the scene.
    virtual void EndScene() = 0;
    // Presents unless the device reports a problem, whose code is returned.
    virtual int Present() = 0;

    // --- State ---
    virtual void SetViewport(const HdViewport& viewport) = 0;
    // The viewport as set, after its clipping to render target 0.
    virtual const HdViewport& GetViewport() const = 0;
    // Null switches scissor testing off.
    virtual void SetScissor(const HdScissorRect* rect) = 0;
    virtual void SetDepthStencilState(std::uint64_t depthStencilWord) = 0;
    virtual void SetBlendState(std::uint32_t blendWord) = 0;
    virtual void SetColourWriteState(std::uint32_t colourWriteWord) = 0;

    // --- Binding: each calls the resource's own Bind. ---
    // Null (or the placeholder) leaves the stage empty.
    virtual void SetTexture(int stage, TextureBase* texture) = 0;
    // Null (or the placeholder) binds the frame target.
    virtual void SetRenderTarget(RenderTargetBase* target) = 0;
    virtual void SetVertexBuffer(VertexBufferBase* buffer, int stride) = 0;
    virtual void SetVertexShader(ShaderBase* shader) = 0;
    virtual void SetPixelShader(ShaderBase* shader) = 0;

    // --- Constants: registers of 4 floats, 256 per stage ---
    // Four registers per matrix; the 16 floats of each matrix are uploaded
    // in memory order (D3DX rows), not transposed.
    virtual void SetVertexShaderMatrices(int firstRegister, const float* floats, int matrixCount) = 0;
    virtual void SetPixelShaderMatrices(int firstRegister, const float* floats, int matrixCount) = 0;
    virtual void SetVertexShaderConstants(int firstRegister, const float* floats, int vectorCount) = 0;
    virtual void SetPixelShaderConstants(int firstRegister, const float* floats, int vectorCount) = 0;

    // --- Drawing ---
    // Draws from stream 0; returns 0 or a problem code (HdDeviceResult).
    virtual int DrawPrimitive(int primitiveKind, int firstVertex, int vertexCount) = 0;
    // Clears the bound targets; depth and stencil only when a depth surface
    // is bound, stencil only when its format has stencil bits.
    virtual void Clear(const HdClearRecord& record) = 0;
    // The bound render target when it has no stencil plane, else null: the
    // frame target (D24S8 unless the device was described otherwise) and
    // targets whose depth surface is D24S8 have one. Stencil tests and writes
    // do nothing on a target without one; the answer names it for reports.
    virtual const RenderTargetBase* GetRenderTargetWithoutStencil() const = 0;

    // --- Display modes and the pause hand-shake ---
    virtual bool IsModeChangeRequested() const = 0;
    // Ignored while paused or while a pause is requested.
    virtual void RequestDisplayMode(int mode) = 0;
    virtual void ClearModeChangeRequest() = 0;
    virtual int GetRequestedDisplayMode() const = 0;

    // The pause hand-shake: the main thread requests, the game thread parks
    // and sets paused, the main thread reconfigures and clears both.
    virtual void SetPaused(bool paused) = 0;
    virtual void SetPauseRequested(bool requested) = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsPauseRequested() const = 0;

    // A mode request is set and differs from the previous mode.
    virtual bool IsModeChangePending() const = 0;
    // Applies a pending mode or size (main thread, game thread parked).
    virtual void ApplyDisplayChange() = 0;
    virtual bool IsWindowSizeChangePending() const = 0;
    // The requested mode is exclusive full screen.
    virtual bool IsExclusiveFullScreen() const = 0;
    // The number (1 to 11) of the largest of 2048x1152, 2560x1440, 3840x2160
    // that the display offers, else 8 (1920x1080).
    virtual int GetBestDisplaySize() const = 0;
    // Bit i set for each table size (HdDisplaySize) the display offers.
    virtual std::uint32_t GetSupportedDisplaySizes() const = 0;
    // Re-applies the window style and size of the requested mode.
    virtual void ReapplyWindow() = 0;

    // --- Graphics context hand-over between the main and the game thread ---
    // Who holds the graphics context: nobody, the main thread (the one that
    // made the device) or the game thread (any other).
    enum class ContextOwner { kNone, kMain, kGame };

    // Makes the device's graphics context current on the calling thread. Does
    // nothing when it already is; refused (and reported) while another
    // thread holds it, since only one thread may touch the device.
    virtual void AcquireContext() = 0;
    // Releases the context from the calling thread; does nothing when the
    // calling thread does not hold it.
    virtual void ReleaseContext() = 0;
    virtual ContextOwner GetContextOwner() const = 0;
    // Whether the calling thread holds the context: only then may it touch
    // the device.
    virtual bool IsContextHeldByThisThread() const = 0;

    // Debugging and tests: the device behaves as lost for lostChecks checks,
    // then as not reset until the next CheckAndReset resets it.
    virtual void SimulateDeviceLoss(int lostChecks) = 0;
};

} // namespace halde::platform
