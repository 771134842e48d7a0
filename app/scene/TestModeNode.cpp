/*
 * Draws a full-screen test pattern picked by a kind number from a script table: a cleared frame,
 * labelled colour bars with ramps, or a white grid with a centre square. Setup builds the draw
 * object with its vertex buffer and draw method, SubmitDraws hands it to the draw-order table, and
 * Execute later issues the device calls. Lines and quads share one vertex buffer, which is
 * rewritten before each draw call. The bar labels take another route: they are queued with the
 * ScreenTextDrawer.
 */
#include "app/scene/TestModeNode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/ScreenTextDrawer.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

using halde::platform::DeviceBase;
using halde::platform::VertexBufferBase;

// One vertex of the pattern: x and y in clip space, then 0xAARRGGBB.
struct PatternVertex {
    float m_X;
    float m_Y;
    std::uint32_t m_Colour;
};
// DrawVertices copies whole structs and passes kVertexSize as the stride, so padding or an added
// field would shift every vertex after the first.
static_assert(sizeof(PatternVertex) == TestModeNode::Draw::kVertexSize);

// The pattern is laid out in pixels of the 1280 by 720 frame.
constexpr float kHalfWidth = 640.0f;
// Dividing a pixel offset from the centre by these gives clip space: x = -384 becomes -384 / 640 =
// -0.6.
constexpr float kHalfHeight = 360.0f;

struct ColourBar {
    const char* m_Label;
    std::uint32_t m_Colour;
};
constexpr std::array<ColourBar, 4> kColourBars = {{
    {"RED", 0xFFFF0000u},
    {"GREEN", 0xFF00FF00u},
    {"BLUE", 0xFF0000FFu},
    {"WHITE", 0xFFFFFFFFu},
}};
// One step for each value of an 8-bit channel; at 3 pixels a step the ramp is 768 pixels wide.
constexpr int kRampSteps = 256;
constexpr int kLabelSize = 30;
constexpr int kLabelX = 100;
constexpr int kBarPitch = 90;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Divides 1280 and 720 evenly into 32 columns and 18 rows, and puts a line on both centre axes
// (640 / 40 = 16, 360 / 40 = 9).
constexpr int kGridCell = 40;
constexpr float kCentreSquareHalf = 160.0f;

constexpr halde::HdClearRecord kPatternClear{0xff000000u, 1.0f, 0, halde::kClearColour | halde::kClearDepth};

// Writes the vertices into the buffer and draws them at once. The
// placeholder buffer (the device could not make one) draws nothing.
void DrawVertices(DeviceBase& device, VertexBufferBase& buffer, std::span<const PatternVertex> vertices, int kind)
{
    void* memory = buffer.Lock();
    if (!memory) return;
    // The vertices must fit in the Draw::kBufferSize bytes that Setup asks for; the largest batch
    // in use is a quad of four.
    std::memcpy(memory, vertices.data(), vertices.size_bytes());
    buffer.Unlock();
    device.SetVertexBuffer(&buffer, TestModeNode::Draw::kVertexSize);
    // The last argument counts vertices, not primitives: 4 for a quad strip, 2 for a line.
    device.DrawPrimitive(kind, 0, static_cast<int>(vertices.size()));
}

// A quad in pixels from the screen centre (x right, y up), as a strip
// top-left, top-right, bottom-left, bottom-right.
void DrawQuad(DeviceBase& device, VertexBufferBase& buffer, float left, float top, float right, float bottom,
              std::uint32_t colour)
{
    const float l = left / kHalfWidth, r = right / kHalfWidth, t = top / kHalfHeight, b = bottom / kHalfHeight;
    const std::array<PatternVertex, 4> quad = {{{l, t, colour}, {r, t, colour}, {l, b, colour}, {r, b, colour}}};
    DrawVertices(device, buffer, quad, halde::kPrimitiveTriangleStrip);
}

// Unlike DrawQuad, takes its end points in clip space already, so callers do the scaling.
void DrawLine(DeviceBase& device, VertexBufferBase& buffer, float x0, float y0, float x1, float y1)
{
    const std::array<PatternVertex, 2> line = {{{x0, y0, kWhite}, {x1, y1, kWhite}}};
    DrawVertices(device, buffer, line, halde::kPrimitiveLineList);
}

// Step s of a ramp toward colour: each channel min((c + 1 + s) mod 256, c),
// which is s where the bar's channel is 255 and 0 where it is 0.
std::uint32_t GetRampColour(std::uint32_t colour, int step)
{
    std::uint32_t result = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const std::uint32_t channel = (colour >> shift) & 0xFFu;
        // For the red bar at step 16, red is min(272 mod 256, 255) = 16 and green is min(17, 0) =
        // 0, which gives 0xFF100000.
        const std::uint32_t value = std::min((channel + 1 + static_cast<std::uint32_t>(step)) % 256u, channel);
        result |= value << shift;
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------

TestModeNode::TestModeNode(std::int32_t testKind) : m_TestKind(testKind) {}

TestModeNode::~TestModeNode() = default;

TestModeNode::Draw* TestModeNode::GetDraw() const noexcept { return m_Draw.Get(); }

std::unique_ptr<SceneNode> TestModeNode::Construct(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Cuts the stack to the one argument, or pads it with nil, so that the field read below lands
    // in slot 2.
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) luaL_error(state, "TestModeNode: parameter error");
    lua_getfield(state, 1, "test_kind");
    // A missing test_kind counts as 0; a value that is not a number raises Lua's argument error.
    const std::int32_t testKind = lua_isnil(state, 2) ? 0 : static_cast<std::int32_t>(luaL_checkinteger(state, 2));
    lua_pop(state, 1);
    return std::make_unique<TestModeNode>(testKind);
}

void TestModeNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &TestModeNode::Construct); }

void TestModeNode::Load(FilePollableSet& /*loads*/) {}

void TestModeNode::Setup(halde::HdDevice* device)
{
    // Starts with the placeholder buffer, so the draw has a buffer to lock even when there is no
    // device implementation to create a real one.
    auto draw = halde::MakeRefCounted<Draw>(m_TestKind,
                                            halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer());
    if (device && device->HasImpl()) {
        draw->SetVertexBuffer(device->GetImpl()->CreateDynamicVertexBuffer(Draw::kBufferSize));
    }
    m_Draw = draw;
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    if (const DrawMethodDeclaration* declaration = methods.FindDeclaration(kDrawMethodName)) {
        DrawMethodPtr method = methods.GetOrCreate(kDrawMethodName, *declaration);
        // Declared, yet its shaders did not load or compile: say why the
        // screen stays black.
        if (!method) {
            halde::DebugLogPrintf("> TestModeNode: draw method %s has no shaders: nothing is drawn\n", kDrawMethodName);
        }
        // m_Draw refers to the same object, so the method set here reaches the submitted draw. An
        // undeclared method skips this whole block without a log line.
        draw->SetDrawMethod(std::move(method));
    }
}

// The draw exists only once Setup has run, so Setup must come first.
void TestModeNode::SubmitDraws(DrawOrderTable& table) { table.Add(SceneDrawPtr(m_Draw.Get()), 0, false); }

void TestModeNode::Update() {}

// ---------------------------------------------------------------------------

TestModeNode::Draw::Draw(std::int32_t testKind, halde::platform::VertexBufferPtr vertexBuffer)
    : m_VertexBuffer(std::move(vertexBuffer)), m_TestKind(testKind)
{
}

void TestModeNode::Draw::Execute(halde::HdDevice& device)
{
    DeviceBase& impl = *device.GetImpl();
    impl.Clear(kPatternClear);
    // The clear above is the whole pattern for this kind, so it needs no texture or geometry.
    if (m_TestKind == TestModeNode::kBlankKind) return;
    const DrawMethod* method = GetDrawMethod();
    // The texture is looked up under the draw method's own name; without a method the lookup gets
    // an empty name.
    halde::platform::TexturePtr texture =
        NamedRTFactory::GetInstance().GetTexture(method ? method->GetName() : std::string_view(), kTextureOptions);
    impl.SetTexture(0, texture.Get());
    if (m_TestKind == TestModeNode::kRampsKind) {
        DrawColourBars(device);
    } else {
        // Any kind other than the blank and ramp ones ends up here, including numbers with no
        // pattern of their own.
        DrawGrid(device);
    }
}

void TestModeNode::Draw::DrawColourBars(halde::HdDevice& device)
{
    DeviceBase& impl = *device.GetImpl();
    VertexBufferBase& buffer = *m_VertexBuffer;
    ScreenTextDrawer& text = ScreenTextDrawer::GetInstance();
    for (int i = 0; i < static_cast<int>(kColourBars.size()); ++i) {
        const ColourBar& bar = kColourBars[static_cast<std::size_t>(i)];
        const float rise = static_cast<float>(kBarPitch * i);
        // Text y runs down from the top of the frame while quad y runs up from the centre. Bar i
        // has its top edge at pixel 360 - 197 + 90 * i, so the first bar starts at 163 and its
        // label at 180.
        text.DrawText(bar.m_Label, kLabelSize, ScreenTextDrawer::kAlignLeft, ScreenTextDrawer::kAlignTop, false,
                      kLabelX, 180 + kBarPitch * i);
        // The frame reaches 2 pixels beyond the ramp on the left; the ramp's
        // last step ends 2 pixels beyond the frame on the right.
        DrawQuad(impl, buffer, -384.0f, 197.0f - rise, 384.0f, 131.0f - rise, bar.m_Colour);
        // Drawn after the solid bar to cover its middle, running from black at step 0 to the full
        // bar colour at step 255. One pixel of the bar stays visible above and below.
        for (int step = 0; step < kRampSteps; ++step) {
            const float left = static_cast<float>(3 * step - 382);
            DrawQuad(impl, buffer, left, 196.0f - rise, left + 3.0f, 132.0f - rise, GetRampColour(bar.m_Colour, step));
        }
    }
}

void TestModeNode::Draw::DrawGrid(halde::HdDevice& device)
{
    DeviceBase& impl = *device.GetImpl();
    VertexBufferBase& buffer = *m_VertexBuffer;
    // The loop stops short of 1280, so the left edge gets a line at clip x -1 and the right edge
    // gets none; likewise the rows start at the bottom edge and leave out the top.
    for (int x = 0; x < 2 * static_cast<int>(kHalfWidth); x += kGridCell) {
        const float clipX = (static_cast<float>(x) - kHalfWidth) / kHalfWidth;
        DrawLine(impl, buffer, clipX, -1.0f, clipX, 1.0f);
    }
    for (int y = 0; y < 2 * static_cast<int>(kHalfHeight); y += kGridCell) {
        const float clipY = (static_cast<float>(y) - kHalfHeight) / kHalfHeight;
        DrawLine(impl, buffer, -1.0f, clipY, 1.0f, clipY);
    }
    // Comes last so that it covers the grid lines crossing the centre; it is 320 pixels on each
    // side, or 8 cells.
    DrawQuad(impl, buffer, -kCentreSquareHalf, kCentreSquareHalf, kCentreSquareHalf, -kCentreSquareHalf, kWhite);
}

} // namespace application
