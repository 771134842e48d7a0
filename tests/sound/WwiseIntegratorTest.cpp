#include "app/sound/WwiseIntegrator.h"

#include <gtest/gtest.h>

#include "middleware/sound/SoundEngine.h"

namespace application {
namespace {

namespace SoundEngine = middleware::sound::SoundEngine;

class WwiseIntegratorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SoundEngine::SetInitializeFailureForTesting(false);
        WwiseIntegrator::GetInstance().Term();
    }
};

TEST_F(WwiseIntegratorTest, InitReportsAnEngineThatCannotStart)
{
    SoundEngine::SetInitializeFailureForTesting(true);
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    EXPECT_FALSE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_FALSE(sound.IsInitialised());
    EXPECT_FALSE(SoundEngine::IsInitialized());
}

TEST_F(WwiseIntegratorTest, InitStartsAndTermStopsTheEngine)
{
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_TRUE(SoundEngine::IsInitialized());
    sound.Term();
    EXPECT_FALSE(sound.IsInitialised());
    EXPECT_FALSE(SoundEngine::IsInitialized());
}

} // namespace
} // namespace application
