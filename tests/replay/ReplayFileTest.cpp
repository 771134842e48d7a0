#include "app/replay/ReplayFile.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(ReplayFileTest, PendingCatchUpPassesAreTakenOnce)
{
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.SetPendingCatchUpPasses(3);
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 3);
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 0);

    replay.SetPendingCatchUpPasses(2);
    replay.SetPendingCatchUpPasses(5); // a newer request replaces an untaken one
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 5);
    EXPECT_EQ(replay.TakePendingCatchUpPasses(), 0);
}

} // namespace
} // namespace application
