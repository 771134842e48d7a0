/*
 * Checks how Lua values become the stage's round masks, wave and rotation motions and object
 * records. Each case pushes the value of a Lua expression, lets a reader take it from the top of
 * the stack, pops it and compares the fields. The readers are mostly lenient: wrong types, NaN and
 * infinities turn into defaults or limits, while an unknown wave method raises a Lua error. Round
 * visibility is tested here too, as the use made of the masks.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/script/LuaState.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgRoundMask.h"
#include "app/stage/RotationMotion.h"
#include "app/stage/WaveMotion.h"

namespace application::bg_node_detail {
namespace {

class BgStageReadersTest : public ::testing::Test {
protected:
    // Pushes the value of a Lua expression.
    void Push(const std::string& expression)
    {
        // The return prefix turns a bare expression into a chunk whose single result stays on the
        // stack; the caller has to pop it.
        const std::string chunk = "return " + expression;
        ASSERT_EQ(luaL_loadbuffer(m_State->GetState(), chunk.data(), chunk.size(), "test"), 0);
        // This call is unprotected, so the expression itself must not raise an error.
        lua_call(m_State->GetState(), 0, 1);
    }

    halde::HdRefCountablePtr<LuaState> m_State = LuaState::Create();
};

TEST_F(BgStageReadersTest, AppearanceRoundSetsBitsOfRoundIndices)
{
    struct Case {
        const char* value;
        std::uint32_t mask;
    };
    // Index n sets bit n, so { 0, 2 } gives 1 + 4 = 0x5. Fractions are cut off, and the index
    // wraps modulo 32: -1 lands on bit 31 and 33 on bit 1. A string entry is not taken as an
    // index. With no usable index, or no table, the mask is 0xFFFF.
    const Case cases[] = {
        {"{ 0, 2 }", 0x5u},
        {"{ 1 }", 0x2u},
        {"{ '1' }", 0xFFFFu},
        {"{ 1.7 }", 0x2u},
        {"{ -1 }", 0x80000000u},
        {"{ 33 }", 0x2u},
        {"{ 31 }", 0x80000000u},
        {"{}", 0xFFFFu},
        {"3", 0xFFFFu},
        {"nil", 0xFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Push(c.value);
        EXPECT_EQ(ReadAppearanceRound(*m_State, -1), c.mask);
        lua_pop(m_State->GetState(), 1);
    }
}

TEST_F(BgStageReadersTest, RoundVisibilityClampsTheRoundAndShowsMaskZeroAlways)
{
    struct Case {
        std::uint32_t mask;
        std::int32_t round;
        bool visible;
    };
    // Rounds count from 1, so round r looks at bit r - 1. Low rounds clamp to 1: round 0 with mask
    // 0x2 tests bit 0 and is hidden. High ones clamp to 5: round 9 with mask 0x10 tests bit 4 and
    // is visible.
    const Case cases[] = {
        {0x5u, 1, true},  {0x5u, 2, false}, {0x5u, 3, true},  {0x2u, 2, true},   {0x2u, 1, false},
        {0x2u, 0, false}, {0x1u, -4, true}, {0x10u, 9, true}, {0x10u, 4, false}, {0u, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " round " << c.round);
        EXPECT_EQ(IsRoundVisible(c.mask, c.round), c.visible);
    }
}

TEST_F(BgStageReadersTest, WaveTablesAreReadLenientlyAndClamped)
{
    struct Case {
        const char* value;
        std::int32_t method;
        float amplitude;
        float waveLength;
        float phase;
    };
    // The phase is clamped to -180..180 and not wrapped, so 400 gives 180 rather than 40. The wave
    // length is at least 1, also when missing. Numeric strings are accepted, and a value that is
    // not a table leaves the method at none.
    const Case cases[] = {
        {"{ METHOD = 'sin', AMPLITUDE = 10, WAVE_LENGTH = 60 }", WaveMotion::kMethodSin, 10.0f, 60.0f, 0.0f},
        {"{ METHOD = 'sowtooth', AMPLITUDE = '4', WAVE_LENGTH = 0 }", WaveMotion::kMethodSowtooth, 4.0f, 1.0f, 0.0f},
        {"{ METHOD = 'triangle', AMPLITUDE = {}, PHASE = 400 }", WaveMotion::kMethodTriangle, 0.0f, 1.0f, 180.0f},
        {"{ PHASE = -200 }", WaveMotion::kMethodNone, 0.0f, 1.0f, -180.0f},
        {"'sin'", WaveMotion::kMethodNone, 0.0f, 1.0f, 0.0f},
        // NaN is 0 (the wave length its least), the infinities the ends.
        {"{ METHOD = 'sin', AMPLITUDE = 0/0, WAVE_LENGTH = 0/0, PHASE = 'nan' }", WaveMotion::kMethodSin, 0.0f, 1.0f,
         0.0f},
        {"{ METHOD = 'sowtooth', AMPLITUDE = -1/0, WAVE_LENGTH = 1/0, PHASE = 1/0 }", WaveMotion::kMethodSowtooth,
         -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 180.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Push(c.value);
        WaveMotion wave;
        // A frame count other than 0 makes Evaluate below work at a point inside the wave.
        wave.m_FrameCount = 7;
        wave.Read(*m_State, -1);
        lua_pop(m_State->GetState(), 1);
        EXPECT_EQ(wave.m_Method, c.method);
        EXPECT_EQ(wave.m_Amplitude, c.amplitude);
        EXPECT_EQ(wave.m_WaveLength, c.waveLength);
        EXPECT_EQ(wave.m_Phase, c.phase);
        // Must hold even for the row where amplitude and wave length are the largest floats.
        EXPECT_FALSE(std::isnan(wave.Evaluate()));
    }
}

TEST_F(BgStageReadersTest, AnUnknownWaveMethodRaisesInvalidOption)
{
    Push("{ METHOD = 'square' }");
    lua_State* L = m_State->GetState();
    // The reader reports a bad method as a Lua error, so it has to run inside a function called
    // through lua_pcall; there the table is argument 1.
    lua_pushcfunction(L, [](lua_State* state) {
        LuaStack stack(state);
        WaveMotion motion;
        motion.Read(stack, 1);
        return 0;
    });
    // The table was pushed first; this moves the function below it, the order lua_pcall expects.
    // On failure both are replaced by the message.
    lua_insert(L, -2);
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("invalid option 'square'"), std::string::npos);
    lua_pop(L, 1);
}

TEST_F(BgStageReadersTest, RotationTablesTurnDegreesInto24BitTurns)
{
    struct Case {
        const char* value;
        std::int32_t angle;
        std::int32_t rate;
        float centerX;
    };
    // A full turn is 2^24 = 16777216 units, so 45 degrees is 2097152 and 1 degree is 46603.4, cut
    // to 46603. Whole turns drop out and the sign stays: 720 gives 0, 450 gives the 4194304 of 90
    // degrees. Unlike the wave reader, an unknown method raises nothing and leaves every field at
    // zero, the center included.
    const Case cases[] = {
        {"{ METHOD = 'rotate', PHASE = 45, ANGULAR_RATE = 1, CENTER_X = 30, CENTER_Y = 5 }", 2097152, 46603, 30.0f},
        {"{ METHOD = 'rotate', PHASE = -90, ANGULAR_RATE = 720 }", -4194304, 0, 0.0f},
        {"{ METHOD = 'rotate', PHASE = 450, ANGULAR_RATE = -1 }", 4194304, -46603, 0.0f},
        {"{ METHOD = 'spin', PHASE = 45, CENTER_X = 30 }", 0, 0, 0.0f},
        {"{ METHOD = {}, PHASE = 45 }", 0, 0, 0.0f},
        {"45", 0, 0, 0.0f},
        {"{ METHOD = 'rotate', PHASE = 0/0, ANGULAR_RATE = 1/0, CENTER_X = 0/0, CENTER_Y = -1/0 }", 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Push(c.value);
        RotationMotion rotation;
        rotation.Read(*m_State, -1);
        lua_pop(m_State->GetState(), 1);
        EXPECT_EQ(rotation.m_Angle, c.angle);
        EXPECT_EQ(rotation.m_Rate, c.rate);
        EXPECT_EQ(rotation.m_CenterX, c.centerX);
        EXPECT_EQ(rotation.m_CenterZ, 0.0f);
        EXPECT_FALSE(std::isnan(rotation.m_CenterY));
        // Reading never rebuilds the matrix.
        EXPECT_EQ(rotation.GetMatrix(), halde::HdMatrix4::Identity());
    }
}

TEST_F(BgStageReadersTest, ObjectRecordsTakeABlendModeOnlyFromAString)
{
    struct Case {
        const char* value;
        bool hasBlend;
        std::int32_t blend;
    };
    // The number 3 and the name 'undefined' both leave the blend mode unset. An unset mode
    // compares as 0 below, so hasBlend is what tells it from a real one.
    const Case cases[] = {
        {"{ ID = 'crowd', blend_mode = 'add' }", true, 1},
        {"{ ID = 'crowd', blend_mode = 3 }", false, 0},
        {"{ ID = 'crowd', blend_mode = 'undefined' }", false, 0},
        {"{ ID = 'crowd' }", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Push(c.value);
        const BgObjectRecord record = BgObjectRecord::Read(*m_State, -1);
        lua_pop(m_State->GetState(), 1);
        EXPECT_EQ(record.m_ID, std::optional<std::string>("crowd"));
        EXPECT_EQ(record.m_BlendMode.has_value(), c.hasBlend);
        EXPECT_EQ(record.m_BlendMode.value_or(0), c.blend);
    }
    // In Lua 0 counts as true, so BLOCK_RAPID = 0 sets the flag. A negative zoom is kept as it is,
    // and a missing ID leaves the optional empty.
    Push("{ XZoom = -1, BLOCK_RAPID = 0, X = '12' }");
    const BgObjectRecord record = BgObjectRecord::Read(*m_State, -1);
    EXPECT_FALSE(record.m_ID);
    EXPECT_EQ(record.m_XZoom, -1.0f);
    EXPECT_EQ(record.m_X, 12.0f);
    EXPECT_TRUE(record.m_FlgBlockRapid);
}

} // namespace
} // namespace application::bg_node_detail
