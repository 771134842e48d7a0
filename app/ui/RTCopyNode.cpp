#include "app/ui/RTCopyNode.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/SceneShaderParamLua.h"
#include "app/script/LuaArguments.h"
#include "app/ui/StageDrawNeeds.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

// The declaration table's keys:
//   method     (required) a declared draw method: its shaders and its target
//   src        (required) the render target read as input 0
//   condition  "always" (default), "need_battle_fg", "need_battle_capture",
//              "boss_stage" or "unknown" (never)
//   scale      the quad's size in both directions (1.0)
//   priority   the draw-order priority (0)
//   mrt, wrap, filter   input 0's surface (0), addressing ("repeat",
//              "mirror", "clamp" (default), "border") and filtering
//              ("point", "linear" (default))
//   psparam, vsparam    names of shader parameters for the pixel shader
//              (from register 0) and the vertex shader (from register 1)
//   [1] to [3] inputs 1 to 3: a render-target name, or a table with src,
//              mrt, wrap and filter

namespace {

static_assert(RTCopyNode::MakeSamplerWord(RTCopyNode::kFilterLinear, RTCopyNode::kWrapClamp) ==
              RTCopyNode::kDefaultSamplerWord);

constexpr std::array<const char*, 6> kConditionNames = {"always", "need_battle_fg", "need_battle_capture",
                                                        "boss_stage", "unknown", nullptr};
constexpr std::array<const char*, 5> kWrapNames = {"repeat", "mirror", "clamp", "border", nullptr};
constexpr std::array<const char*, 3> kFilterNames = {"point", "linear", nullptr};

// The quad over the whole target, as a strip: top-left, top-right,
// bottom-left, bottom-right.
constexpr std::array<float, 2 * RTCopyNode::Draw::kVertexCount> kQuadVertices = {-1.0f, 1.0f, 1.0f,  1.0f,
                                                                                  -1.0f, -1.0f, 1.0f, -1.0f};

// A field of the table at index read as an option of the list; nil takes the
// default, another name raises the option reader's argument error.
std::int32_t ReadOptionField(lua_State* state, int table, const char* key, const char* fallback,
                             const char* const* names)
{
    lua_getfield(state, table, key);
    const int option = luaL_checkoption(state, lua_gettop(state), fallback, names);
    lua_pop(state, 1);
    return option;
}

lua_Integer ReadIntegerField(lua_State* state, int table, const char* key, lua_Integer fallback)
{
    lua_getfield(state, table, key);
    const lua_Integer value = luaL_optinteger(state, lua_gettop(state), fallback);
    lua_pop(state, 1);
    return value;
}

// The non-empty string under key, or "" for anything else.
std::string ReadNameField(lua_State* state, int table, const char* key)
{
    lua_getfield(state, table, key);
    std::string name;
    if (lua_type(state, -1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        name.assign(text, length);
    }
    lua_pop(state, 1);
    return name;
}

// The live render target declared under the name; empty for a name that no
// declaration carries (index 0 is the frame, which is never an input).
NamedRenderTargetPtr FindRenderTarget(const std::string& name)
{
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    const std::int32_t index = targets.FindIndex(name);
    return index > 0 ? targets.GetRenderTarget(index) : nullptr;
}

// src, mrt, wrap and filter of the table at index.
RTCopyNode::Input ReadInput(lua_State* state, int table)
{
    RTCopyNode::Input input;
    input.m_Target = FindRenderTarget(ReadNameField(state, table, "src"));
    input.m_Surface = static_cast<std::int32_t>(ReadIntegerField(state, table, "mrt", 0));
    const std::int32_t wrap = ReadOptionField(state, table, "wrap", "clamp", kWrapNames.data());
    const std::int32_t filter = ReadOptionField(state, table, "filter", "linear", kFilterNames.data());
    input.m_SamplerWord = RTCopyNode::MakeSamplerWord(filter, wrap);
    return input;
}

// The parameters named in the array under key, in order; entries that are
// not strings and names that find nothing are skipped.
std::vector<SceneShaderParamPtr> ReadParamNames(lua_State* state, int table, const char* key)
{
    std::vector<SceneShaderParamPtr> params;
    lua_getfield(state, table, key);
    const int list = lua_gettop(state);
    if (lua_istable(state, list)) {
        const int count = static_cast<int>(lua_objlen(state, list));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(state, list, i);
            if (lua_type(state, -1) == LUA_TSTRING) {
                if (SceneShaderParamPtr param = FindShaderParam(state, lua_tostring(state, -1))) {
                    params.push_back(std::move(param));
                }
            }
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
    return params;
}

// floor(size * scale / 2) / (size / 2): the quad covers a whole number of
// pixels either side of the centre.
float FitScale(int size, float scale)
{
    const float half = static_cast<float>(size) * 0.5f;
    return std::floor(static_cast<float>(size) * scale * 0.5f) / half;
}

} // namespace

// ---------------------------------------------------------------------------

RTCopyNode::RTCopyNode(Settings settings)
    : m_Draw(halde::MakeRefCounted<Draw>(std::move(settings.m_PixelParams), std::move(settings.m_VertexParams))),
      m_ScaleX(settings.m_Scale),
      m_ScaleY(settings.m_Scale),
      m_Priority(settings.m_Priority),
      m_Condition(settings.m_Condition),
      m_DrawMethod(std::move(settings.m_DrawMethod)),
      m_Target(std::move(settings.m_Target)),
      m_Inputs(std::move(settings.m_Inputs))
{
}

RTCopyNode::~RTCopyNode()
{
    m_Draw->SetVertexBuffer(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer());
    for (int stage = 0; stage < kInputCount; ++stage) m_Draw->SetTexture(stage, nullptr);
}

std::unique_ptr<SceneNode> RTCopyNode::CreateFromLua(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) luaL_error(state, kParameterError);
    const std::string methodName = ReadNameField(state, 1, "method");
    const std::string sourceName = ReadNameField(state, 1, "src");
    if (methodName.empty() || sourceName.empty()) luaL_error(state, kParameterError);

    Settings settings;
    settings.m_Condition = ReadOptionField(state, 1, "condition", "always", kConditionNames.data());
    lua_getfield(state, 1, "scale");
    settings.m_Scale = LuaArguments::OptStoredFloat(stack, 2, 1.0f);
    lua_pop(state, 1);
    settings.m_Priority = static_cast<std::int32_t>(ReadIntegerField(state, 1, "priority", 0));
    settings.m_PixelParams.m_Params = ReadParamNames(state, 1, "psparam");
    settings.m_VertexParams.m_Params = ReadParamNames(state, 1, "vsparam");

    // A method that was never declared leaves the copy without a target to
    // draw into: the table is unusable.
    DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
    const DrawMethodDeclaration* declaration = methods.FindDeclaration(methodName);
    if (!declaration) luaL_error(state, kParameterError);
    settings.m_DrawMethod = methods.GetOrCreate(methodName, *declaration);
    settings.m_Target = NamedRTFactory::GetInstance().GetRenderTarget(declaration->m_RenderTargetIndex);

    settings.m_Inputs[0] = ReadInput(state, 1);
    for (int i = 1; i < kInputCount; ++i) {
        lua_rawgeti(state, 1, i);
        const int entry = lua_gettop(state);
        if (lua_type(state, entry) == LUA_TSTRING) {
            settings.m_Inputs[static_cast<std::size_t>(i)].m_Target = FindRenderTarget(lua_tostring(state, entry));
        } else if (lua_istable(state, entry)) {
            settings.m_Inputs[static_cast<std::size_t>(i)] = ReadInput(state, entry);
        } else {
            lua_pop(state, 1);
            break;
        }
        lua_pop(state, 1);
    }
    return std::make_unique<RTCopyNode>(std::move(settings));
}

void RTCopyNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &RTCopyNode::CreateFromLua); }

void RTCopyNode::Load(FilePollableSet& /*loads*/) {}

void RTCopyNode::Setup(halde::HdDevice* device)
{
    halde::platform::DeviceBase* impl = device && device->HasImpl() ? device->GetImpl() : nullptr;
    // The frame (no named target, or one the device could not make) has the
    // device's frame size.
    int width = impl ? impl->GetFrameWidth() : 0;
    int height = impl ? impl->GetFrameHeight() : 0;
    if (m_Target && m_Target->GetDeviceTarget() && !m_Target->GetDeviceTarget()->IsNull()) {
        width = m_Target->GetDeviceTarget()->GetWidth();
        height = m_Target->GetDeviceTarget()->GetHeight();
    }
    Draw::VertexConstant constant = m_Draw->GetVertexConstant();
    if (width > 0 && height > 0) {
        m_ScaleX = FitScale(width, m_ScaleX);
        m_ScaleY = FitScale(height, m_ScaleY);
    }
    constant[0] = m_ScaleX;
    constant[1] = m_ScaleY;
    if (impl) {
        std::uint8_t bits = 0;
        impl->GetFeatureBits(bits);
        const bool halfPixel = (bits & halde::kFeatureHalfPixelOffset) != 0 && width > 0 && height > 0;
        constant[2] = halfPixel ? -1.0f / static_cast<float>(width) : 0.0f;
        constant[3] = halfPixel ? 1.0f / static_cast<float>(height) : 0.0f;

        halde::platform::VertexBufferPtr buffer = impl->CreateVertexBuffer(static_cast<int>(sizeof kQuadVertices));
        if (void* memory = buffer->Lock()) {
            std::memcpy(memory, kQuadVertices.data(), sizeof kQuadVertices);
            buffer->Unlock();
            m_Draw->SetVertexBuffer(std::move(buffer));
        }
    }
    m_Draw->SetVertexConstant(constant);
    m_Draw->SetDrawMethod(m_DrawMethod);
    for (int stage = 0; stage < kInputCount; ++stage) {
        const Input& input = m_Inputs[static_cast<std::size_t>(stage)];
        if (!input.m_Target || !input.m_Target->GetDeviceTarget()) break;
        m_Draw->SetTexture(stage, input.m_Target->GetDeviceTarget()->GetTexture(input.m_Surface, input.m_SamplerWord));
    }
}

void RTCopyNode::SubmitDraws(DrawOrderTable& table)
{
    if (IsConditionMet(m_Condition)) table.Add(SceneDrawPtr(m_Draw.Get()), m_Priority, false);
}

void RTCopyNode::Update() {}

bool RTCopyNode::IsConditionMet(std::int32_t condition)
{
    switch (condition) {
    case kConditionAlways: return true;
    case kConditionNeedBattleFg: return StageDrawNeeds::s_NeedBattleFgStageCount != 0;
    case kConditionNeedBattleCapture: return StageDrawNeeds::s_NeedBattleCaptureStageCount != 0;
    case kConditionBossStage: return StageDrawNeeds::s_BossStageCount != 0;
    default: return false;
    }
}

// ---------------------------------------------------------------------------

RTCopyNode::Draw::Draw(ParamList pixelParams, ParamList vertexParams)
    : m_VertexBuffer(halde::platform::NullResourceFactoryBase::GetInstance().NullVertexBuffer()),
      m_PixelParams(std::move(pixelParams)),
      m_VertexParams(std::move(vertexParams))
{
}

void RTCopyNode::Draw::SetTexture(int stage, halde::platform::TexturePtr texture)
{
    if (stage >= 0 && stage < kInputCount) m_Textures[static_cast<std::size_t>(stage)] = std::move(texture);
}

halde::platform::TextureBase* RTCopyNode::Draw::GetTexture(int stage) const noexcept
{
    return stage >= 0 && stage < kInputCount ? m_Textures[static_cast<std::size_t>(stage)].Get() : nullptr;
}

void RTCopyNode::Draw::Execute(halde::HdDevice& device)
{
    if (!m_VertexBuffer || m_VertexBuffer->IsNull()) return;
    halde::platform::DeviceBase& impl = *device.GetImpl();
    for (int stage = 0; stage < kInputCount && m_Textures[static_cast<std::size_t>(stage)]; ++stage) {
        impl.SetTexture(stage, m_Textures[static_cast<std::size_t>(stage)].Get());
    }
    impl.SetVertexBuffer(m_VertexBuffer.Get(), kVertexStride);
    impl.SetVertexShaderConstants(0, m_VertexConstant.data(), 1);
    int reg = m_VertexParams.m_StartRegister;
    for (const SceneShaderParamPtr& param : m_VertexParams.m_Params) reg = param->SetVertexShaderConstant(impl, reg);
    reg = m_PixelParams.m_StartRegister;
    for (const SceneShaderParamPtr& param : m_PixelParams.m_Params) reg = param->SetPixelShaderConstant(impl, reg);
    impl.DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, kVertexCount);
}

} // namespace application
