/*
 * Checks that a failed store write keeps its place in the queue, using lambdas in place of a
 * database: the second of three writes fails three times, and the stored order, the recovery calls
 * and the log lines must fit that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/client/lobby/store/LobbyStoreWriter.h"
#include "tarn_test/CapturingLog.h"

namespace {

using middleware::client::lobby::LobbyStoreWriter;

constexpr std::chrono::seconds kGenerousWait{60};

TEST(LobbyStoreWriterTest, FailedWriteIsRetriedBeforeTheWritesBehindIt)
{
    tarn_test::CapturingLog log;
    // The state the lambdas refer to is declared outside the writer's scope, so it outlives the
    // writer.
    std::mutex mutex;
    std::vector<std::string> stored;
    std::atomic<int> recoveries{0};
    int failuresLeft = 3;
    {
        LobbyStoreWriter writer("db", [&] { ++recoveries; });
        // Name and flaky are captured by copy because the write runs, and is retried, after this
        // call has returned.
        const auto write = [&](std::string name, bool flaky) {
            return [&, name, flaky](std::string& error) {
                std::lock_guard<std::mutex> lock(mutex);
                if (flaky && failuresLeft > 0) {
                    --failuresLeft;
                    error = "disk full";
                    return false;
                }
                stored.push_back(name);
                return true;
            };
        };
        writer.Post(write("account", false));
        writer.Post(write("friendship", true));
        writer.Post(write("name", false));
        ASSERT_TRUE(writer.WaitUntilWritten(kGenerousWait));
        // Counts writes, not attempts: three failures of the same write still make 1.
        EXPECT_EQ(writer.GetRetriedWriteCount(), 1u);
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"account", "friendship", "name"}));
    // One call for each failed attempt. The fourth attempt succeeds, hence the 4 in the log line
    // below.
    EXPECT_EQ(recoveries.load(), 3);
    // One line for the fault, however often it repeats, and one when it is over.
    const std::vector<std::string> lines = log.GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "> LobbyStoreWriter: db: write failed (disk full); retrying until it is stored\n");
    EXPECT_EQ(lines[1], "> LobbyStoreWriter: db: write stored after 4 attempts\n");
}

} // namespace
