/*
 * Plays a graphics device in memory for tests: instead of drawing, it remembers what was asked of
 * it and hands that back. Creation methods return in-memory resources, or placeholders when the
 * arguments are refused or creations are set to fail. Binding goes through the resource: a setter
 * calls the resource's Bind, which calls back into a Note method that stores it. DrawPrimitive
 * then copies the bound state into a FakeDraw, so state has to be set before the draw that should
 * show it. The call log, clears, draws and device-loss state are guarded by m_Mutex, while the
 * context owner is changed by compare-and-exchange.
 */
#include "tarn_test/FakeDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "halde/platform/ImageDecoder.h"
#include "halde/platform/NullResourceFactory.h"

namespace tarn_test {

namespace {

using halde::platform::NullResourceFactoryBase;

// Refused creations answer with these shared placeholders instead of null, so callers can go on
// using the result.
NullResourceFactoryBase& Placeholders() { return NullResourceFactoryBase::GetInstance(); }

// Relies on the format constants being consecutive from ARGB8 to DXT5; a format numbered outside
// that range makes the creation methods return a placeholder.
bool IsKnownColourFormat(int format) { return format >= halde::kColourFormatARGB8 && format <= halde::kColourFormatDXT5; }

} // namespace

// Takes the context if no thread owns it. Acquiring again on the owning thread is accepted but not
// counted, so a single ReleaseContext gives it up.
void FakeDevice::AcquireContext()
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected;
    // A failed exchange writes the present owner into expected, which is why the second test can
    // recognise that this thread already holds the context. The flag comes first so that a context
    // held elsewhere is refused without touching m_ContextOwner.
    if (m_FlgContextHeldElsewhere || !(m_ContextOwner.compare_exchange_strong(expected, self) || expected == self)) {
        ++m_RefusedAcquires;
    }
}

void FakeDevice::ReleaseContext()
{
    // Exchanging from this thread's own id means that a release on a thread that does not own the
    // context changes nothing.
    std::thread::id expected = std::this_thread::get_id();
    m_ContextOwner.compare_exchange_strong(expected, std::thread::id());
}

// Any owning thread other than m_MainThread is reported as kGame, as is a context held elsewhere.
halde::platform::DeviceBase::ContextOwner FakeDevice::GetContextOwner() const
{
    if (m_FlgContextHeldElsewhere) return ContextOwner::kGame;
    const std::thread::id owner = m_ContextOwner.load();
    if (owner == std::thread::id()) return ContextOwner::kNone;
    return owner == m_MainThread ? ContextOwner::kMain : ContextOwner::kGame;
}

bool FakeDevice::IsContextHeldByThisThread() const
{
    return !m_FlgContextHeldElsewhere && m_ContextOwner.load() == std::this_thread::get_id();
}

// Simulates a holder that is no thread of the test: the owner is cleared, yet AcquireContext
// refuses because of the flag, which ReleaseContext does not lift.
void FakeDevice::HoldContextElsewhere()
{
    m_ContextOwner = std::thread::id();
    m_FlgContextHeldElsewhere = true;
}

void FakeDevice::PostQuit(int value)
{
    // The value is stored before the flag, because PumpMessage reads it as soon as it sees the
    // flag.
    m_QuitValue = value;
    m_FlgQuitPosted = true;
}

// The number is compared with the running m_PumpCount, so pumps made before this call count too.
// After 2 pumps, a value of 5 quits on the third pump from here; a count already passed is not
// met.
void FakeDevice::QuitAfterPumps(int pumps, int value)
{
    m_QuitValue = value;
    m_QuitAfterPumps = pumps;
}

// The number is how many checks report the loss before a reset becomes possible. Lose(3) gives
// three lost results and then kDeviceCheckReset; 0 behaves like 1, since the check that leaves the
// lost state still reports it.
void FakeDevice::Lose(int lostChecks)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_State = State::kLost;
    m_LostChecksLeft = lostChecks;
}

// Check has no way out of this state; a later Lose replaces it.
void FakeDevice::FailChecks()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_State = State::kFailed;
}

std::vector<std::string> FakeDevice::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The exchange leaves the log empty, so the next take returns just the calls made since this
    // one.
    return std::exchange(m_Calls, {});
}

std::vector<halde::HdClearRecord> FakeDevice::GetClears() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Clears;
}

// Returns true when a quit is taken from the queue, and false otherwise. A quit value of 40000
// leaves the exit code -25536.
bool FakeDevice::PumpMessage()
{
    if (++m_PumpCount == m_QuitAfterPumps) m_FlgQuitPosted = true;
    // Reading and clearing the flag in one step makes one posted quit end one pump.
    if (!m_FlgQuitPosted.exchange(false)) return false;
    // The exit code keeps the low 16 bits of the quit value, sign-extended.
    m_ExitCode = static_cast<std::int16_t>(m_QuitValue & 0xFFFF);
    return true;
}

// Advances the simulated loss by one check. The path is lost, then not reset, then usable, and the
// last step needs reset to be true.
int FakeDevice::Check(bool reset)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    switch (m_State) {
    case State::kUsable:
        return halde::kDeviceCheckUsable;
    case State::kLost:
        // The decrement is part of the test: with 2 checks left, the first leaves 1 and stays
        // lost, and the second reaches 0 and falls through to kNotReset.
        if (m_LostChecksLeft > 0 && --m_LostChecksLeft > 0) return halde::kDeviceCheckLost;
        m_State = State::kNotReset;
        return halde::kDeviceCheckLost;
    case State::kNotReset:
        // Without reset the state stays as it is, so CheckCooperativeLevel can be repeated and
        // keeps giving the same answer.
        if (!reset) return halde::kDeviceCheckReset;
        m_State = State::kUsable;
        ++m_ResetCount;
        // The check that performs the reset still reports kDeviceCheckReset; the next one is the
        // first to report the device usable.
        return halde::kDeviceCheckReset;
    case State::kFailed:
        break;
    }
    // A failed check also posts a quit with -1, so the next PumpMessage returns true with exit
    // code -1.
    m_QuitValue = -1;
    m_FlgQuitPosted = true;
    return halde::kDeviceCheckFailure;
}

int FakeDevice::CheckAndReset() { return Check(true); }

int FakeDevice::CheckCooperativeLevel() { return Check(false); }

// The result points at the caller's own variable and is valid only as long as that variable.
const std::uint8_t* FakeDevice::GetFeatureBits(std::uint8_t& bits) const
{
    bits = halde::kFeatureSeparateAlphaBlend | halde::kFeatureTwoSidedStencil;
    return &bits;
}

int FakeDevice::Present()
{
    ++m_PresentCount;
    Record("Present");
    return 0;
}

// Stores the record and the target bound at that moment under one lock, so entry i of GetClears
// belongs to entry i of GetClearTargets. A null target stands for no bound render target.
void FakeDevice::Clear(const halde::HdClearRecord& record)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Clears.push_back(record);
    m_ClearTargets.push_back(m_RenderTarget);
    // Written directly because Record locks m_Mutex itself, and a std::mutex must not be locked
    // twice by one thread.
    m_Calls.push_back("Clear");
}

// Null means either that no target is bound or that the bound one has a D24S8 depth format. A
// target that is not a FakeRenderTarget is returned, as its depth format is not looked at.
const halde::platform::RenderTargetBase* FakeDevice::GetRenderTargetWithoutStencil() const
{
    const auto* target = dynamic_cast<const FakeRenderTarget*>(m_RenderTarget.Get());
    if (!m_RenderTarget || (target && target->GetDepthFormat() == halde::kDepthFormatD24S8)) return nullptr;
    return m_RenderTarget.Get();
}

std::vector<halde::platform::RenderTargetPtr> FakeDevice::GetClearTargets() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ClearTargets;
}

std::vector<FakeDraw> FakeDevice::GetDraws() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Draws;
}

std::vector<FakeDraw> FakeDevice::TakeDraws()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::exchange(m_Draws, {});
}

halde::platform::TexturePtr FakeDevice::GetBoundTexture(int stage) const
{
    return stage >= 0 && stage < 8 ? m_Textures[stage] : halde::platform::TexturePtr();
}

void FakeDevice::RequestWindowSize(int width, int height)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    // One nonzero side is enough to make the request pending; 0 by 0 withdraws it.
    m_FlgWindowSizePending = width != 0 || height != 0;
}

// --- Resources --------------------------------------------------------------

bool FakeDevice::CountCreation()
{
    // Callers test this last in their conditions, so bad arguments are turned away before they can
    // raise m_CreatedCount.
    if (m_FlgFailCreations) return false;
    ++m_CreatedCount;
    return true;
}

halde::platform::TexturePtr FakeDevice::CreateTexture(int width, int height, int levels, int colourFormat,
                                                      std::uint32_t samplerWord)
{
    if (width <= 0 || height <= 0 || levels < 0 || !IsKnownColourFormat(colourFormat) || !CountCreation()) {
        return Placeholders().NullTexture();
    }
    int count = levels;
    // Zero levels asks for the full chain down to 1x1. For 256x64 the loop stops at 9, because 256
    // >> 8 is 1 and the height got there earlier.
    if (count == 0) {
        for (count = 1; (width >> (count - 1)) > 1 || (height >> (count - 1)) > 1; ++count) {
        }
    }
    return halde::platform::TexturePtr(
        new FakeTexture(FakeTexture::MakeImage(width, height, count, colourFormat), samplerWord, false),
        halde::kAdoptRef);
}

halde::platform::TexturePtr FakeDevice::CreateDynamicTexture(int width, int height, int colourFormat,
                                                             std::uint32_t samplerWord, bool)
{
    // The final bool parameter is ignored, and the texture has a single level.
    if (width <= 0 || height <= 0 || !IsKnownColourFormat(colourFormat) || !CountCreation()) {
        return Placeholders().NullTexture();
    }
    return halde::platform::TexturePtr(
        new FakeTexture(FakeTexture::MakeImage(width, height, 1, colourFormat), samplerWord, true), halde::kAdoptRef);
}

// Decodes the file as the real device does, so that its size, format and
// pixels can be checked.
halde::platform::TexturePtr FakeDevice::CreateTextureFromMemory(const void* bytes, std::size_t size,
                                                                std::uint32_t samplerWord)
{
    std::optional<halde::platform::DecodedImage> decoded = halde::platform::DecodeImage(bytes, size, 16384);
    // Decoding comes first, so bytes that cannot be decoded do not count as a creation.
    if (!decoded || !CountCreation()) return Placeholders().NullTexture();
    auto image = FakeTexture::MakeImage(decoded->m_Width, decoded->m_Height, 1, decoded->m_ColourFormat);
    // The decoded pixels replace the zeroed level from MakeImage, so the pitch must be replaced to
    // match: for a width of 100 it is 100 bytes in L8 and 400 otherwise.
    image->m_Levels[0] = std::move(decoded->m_Pixels);
    image->m_Pitches[0] = decoded->m_ColourFormat == halde::kColourFormatL8 ? decoded->m_Width : decoded->m_Width * 4;
    return halde::platform::TexturePtr(new FakeTexture(std::move(image), samplerWord, false), halde::kAdoptRef);
}

halde::platform::TexturePtr FakeDevice::CloneTexture(halde::platform::TextureBase& texture, std::uint32_t samplerWord)
{
    // The texture makes its own clone, so m_CreatedCount does not change and m_FlgFailCreations
    // has no effect here.
    return texture.CloneWithSamplerState(samplerWord);
}

halde::platform::RenderTargetPtr FakeDevice::CreateRenderTarget(int width, int height, int surfaceCount,
                                                                int colourFormat, int depthFormat)
{
    if (width <= 0 || height <= 0 || surfaceCount < 1 || surfaceCount > 4 || !IsKnownColourFormat(colourFormat) ||
        depthFormat < halde::kDepthFormatNone || depthFormat > halde::kDepthFormatD24S8 || !CountCreation()) {
        return Placeholders().NullRenderTarget();
    }
    return halde::platform::RenderTargetPtr(
        new FakeRenderTarget(width, height, surfaceCount, colourFormat, depthFormat), halde::kAdoptRef);
}

halde::platform::VertexBufferPtr FakeDevice::CreateVertexBuffer(int size)
{
    if (size <= 0 || !CountCreation()) return Placeholders().NullVertexBuffer();
    return halde::platform::VertexBufferPtr(new FakeVertexBuffer(size, false), halde::kAdoptRef);
}

halde::platform::VertexBufferPtr FakeDevice::CreateDynamicVertexBuffer(int size)
{
    if (size <= 0 || !CountCreation()) return Placeholders().NullVertexBuffer();
    return halde::platform::VertexBufferPtr(new FakeVertexBuffer(size, true), halde::kAdoptRef);
}

// Empty code stands for a shader that does not compile.
halde::platform::ShaderPtr FakeDevice::CreateVertexShader(std::span<const halde::HdVertexElement> format,
                                                          std::string_view code)
{
    // The code and the vertex format are copied into the shader, so the caller's views need not
    // outlive this call.
    if (code.empty() || !CountCreation()) return Placeholders().NullShader();
    return halde::platform::ShaderPtr(
        new FakeShader(FakeShader::Stage::kVertex, std::string(code),
                       std::vector<halde::HdVertexElement>(format.begin(), format.end())),
        halde::kAdoptRef);
}

halde::platform::ShaderPtr FakeDevice::CreatePixelShader(std::string_view code)
{
    if (code.empty() || !CountCreation()) return Placeholders().NullShader();
    return halde::platform::ShaderPtr(new FakeShader(FakeShader::Stage::kPixel, std::string(code), {}),
                                      halde::kAdoptRef);
}

// --- State and binding ------------------------------------------------------

void FakeDevice::BeginScene()
{
    Record("BeginScene");
    // A scene starts without a bound target, which also puts the viewport back to 1280 by 720.
    SetRenderTarget(nullptr);
}

void FakeDevice::SetViewport(const halde::HdViewport& viewport) { m_Viewport = viewport; }

void FakeDevice::SetScissor(const halde::HdScissorRect* rect)
{
    // The rectangle is copied; null removes the scissor, and later draws record none.
    if (rect) {
        m_Scissor = *rect;
    } else {
        m_Scissor.reset();
    }
}

void FakeDevice::SetTexture(int stage, halde::platform::TextureBase* texture)
{
    if (stage < 0 || stage >= 8) return;
    if (!texture) {
        m_Textures[stage] = nullptr;
        return;
    }
    // The slot is filled by NoteTextureBound when the texture calls back, not here.
    texture->Bind(*this, stage);
}

void FakeDevice::SetRenderTarget(halde::platform::RenderTargetBase* target)
{
    if (!target) {
        m_RenderTarget = nullptr;
        m_Viewport = {0.0f, 1.0f, 1280, 720, 0, 0};
        return;
    }
    target->Bind(*this);
}

void FakeDevice::SetVertexBuffer(halde::platform::VertexBufferBase* buffer, int stride)
{
    // The stride is kept even when the buffer is null.
    m_Stride = stride;
    if (!buffer) {
        m_VertexBuffer = nullptr;
        m_FakeVertexBuffer = nullptr;
        return;
    }
    buffer->Bind(*this, stride);
}

void FakeDevice::SetVertexShader(halde::platform::ShaderBase* shader)
{
    if (!shader) {
        m_VertexShader = nullptr;
        return;
    }
    shader->Bind(*this);
}

void FakeDevice::SetPixelShader(halde::platform::ShaderBase* shader)
{
    if (!shader) {
        m_PixelShader = nullptr;
        return;
    }
    shader->Bind(*this);
}

void FakeDevice::NoteTextureBound(int stage, halde::platform::TextureBase* texture)
{
    // The stage is tested again because a texture's Bind can be called without going through
    // SetTexture.
    if (stage >= 0 && stage < 8) m_Textures[stage] = halde::platform::TexturePtr(texture);
}

// Binding a target covers it with the viewport, as on the real device.
void FakeDevice::NoteRenderTargetBound(halde::platform::RenderTargetBase* target)
{
    // The target is dereferenced for its size below, so unbinding has to go through
    // SetRenderTarget with null.
    m_RenderTarget = halde::platform::RenderTargetPtr(target);
    m_Viewport = {0.0f, 1.0f, target->GetWidth(), target->GetHeight(), 0, 0};
}

void FakeDevice::NoteVertexBufferBound(FakeVertexBuffer* buffer, int stride)
{
    // Both members must change together: draws record the first and read their vertex bytes
    // through the second.
    m_VertexBuffer = halde::platform::VertexBufferPtr(buffer);
    m_FakeVertexBuffer = buffer;
    m_Stride = stride;
}

// The slot follows the shader's own stage, not the setter that was called.
void FakeDevice::NoteShaderBound(FakeShader* shader)
{
    (shader->GetStage() == FakeShader::Stage::kVertex ? m_VertexShader : m_PixelShader) =
        halde::platform::ShaderPtr(shader);
}

// Copies count registers of four floats each and drops those past kRegisterCount. Null data, a
// negative first register or a count below 1 leaves the registers unchanged.
void FakeDevice::StoreConstants(FakeDraw::Registers& registers, int firstRegister, const float* floats, int count)
{
    if (!floats || firstRegister < 0 || count <= 0) return;
    for (int index = 0; index < count && firstRegister + index < FakeDraw::kRegisterCount; ++index) {
        std::copy_n(floats + 4 * index, 4, registers[firstRegister + index].begin());
    }
}

void FakeDevice::SetVertexShaderMatrices(int firstRegister, const float* floats, int matrixCount)
{
    // A matrix takes four registers: 2 matrices at register 10 fill registers 10 to 17 from 32
    // floats.
    StoreConstants(m_VertexConstants, firstRegister, floats, matrixCount * 4);
}

void FakeDevice::SetPixelShaderMatrices(int firstRegister, const float* floats, int matrixCount)
{
    StoreConstants(m_PixelConstants, firstRegister, floats, matrixCount * 4);
}

void FakeDevice::SetVertexShaderConstants(int firstRegister, const float* floats, int vectorCount)
{
    StoreConstants(m_VertexConstants, firstRegister, floats, vectorCount);
}

void FakeDevice::SetPixelShaderConstants(int firstRegister, const float* floats, int vectorCount)
{
    StoreConstants(m_PixelConstants, firstRegister, floats, vectorCount);
}

// Takes a full copy of the state, so later binds or constant changes do not alter a recorded draw.
int FakeDevice::DrawPrimitive(int primitiveKind, int firstVertex, int vertexCount)
{
    FakeDraw draw;
    draw.m_PrimitiveKind = primitiveKind;
    draw.m_FirstVertex = firstVertex;
    draw.m_VertexCount = vertexCount;
    draw.m_DepthStencilWord = m_DepthStencilWord;
    draw.m_BlendWord = m_BlendWord;
    draw.m_ColourWriteWord = m_ColourWriteWord;
    draw.m_Textures = m_Textures;
    draw.m_RenderTarget = m_RenderTarget;
    draw.m_VertexBuffer = m_VertexBuffer;
    draw.m_Stride = m_Stride;
    draw.m_VertexShader = m_VertexShader;
    draw.m_PixelShader = m_PixelShader;
    draw.m_Viewport = m_Viewport;
    draw.m_Scissor = m_Scissor;
    draw.m_VertexConstants = m_VertexConstants;
    draw.m_PixelConstants = m_PixelConstants;
    // The vertex bytes are copied now, since the buffer may be locked and rewritten before the
    // test looks at the draw. Without a usable buffer, range or stride, m_Vertices stays empty.
    if (m_FakeVertexBuffer && firstVertex >= 0 && vertexCount > 0 && m_Stride > 0) {
        const std::vector<std::uint8_t>& bytes = m_FakeVertexBuffer->GetBytes();
        // Both ends are capped at the buffer size to keep the iterators in range. First vertex 2,
        // 3 vertices and stride 20 select bytes 40 to 100; a 90-byte buffer yields 40 to 90.
        const std::size_t begin = std::min(bytes.size(), static_cast<std::size_t>(firstVertex) * m_Stride);
        const std::size_t end = std::min(bytes.size(), begin + static_cast<std::size_t>(vertexCount) * m_Stride);
        draw.m_Vertices.assign(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                               bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Draws.push_back(std::move(draw));
    m_Calls.push_back("DrawPrimitive");
    return halde::kDeviceResultOk;
}

// Counts as applying the mode change and the window size together; the requested width and height
// keep their values.
void FakeDevice::ApplyDisplayChange()
{
    ++m_ApplyCount;
    m_FlgModeChangePending = false;
    m_FlgWindowSizePending = false;
}

// Takes m_Mutex, so it must not be called while that lock is held.
void FakeDevice::Record(std::string call)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(std::move(call));
}

} // namespace tarn_test
