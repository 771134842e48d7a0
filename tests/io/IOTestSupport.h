/*
 * Lets I/O tests decide when threads run, what files hold and how opens end. A FakeOpener keeps
 * one maker per path under a mutex and runs it at each open, so files added with AddFile start at
 * position zero every time. FakeFile hooks run on whichever thread reads or drops the file; a Gate
 * passed in such a hook holds that thread while the test looks on through WaitUntil. The hooks
 * have no lock, so they must be set before another thread gets the file. TempDataFolder serves
 * real files instead and changes the working directory of the whole process.
 */
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tarn_test/ProcessCpuClock.h"
#include "app/io/IOJobQueue.h"
#include "app/io/IOThread.h"
#include "app/io/GFxFileOpenerAkStream.h"

namespace io_test {

// Spins (yielding) until the condition holds. The deadline only keeps a
// broken build from hanging the suite; no test depends on timing.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock, so one that already holds returns true at once.
    // False means the deadline passed, so callers assert on the result.
    while (!condition()) {
        if (tarn_test::ProcessCpuClock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A gate a job or a read waits at until the test opens it, once per pass.
class Gate {
public:
    void Pass() { m_Semaphore.acquire(); }
    // Passes add up in the semaphore, so Open may come before Pass: Open(3) lets three later calls
    // through and the fourth waits.
    void Open(int passes = 1) { m_Semaphore.release(passes); }

private:
    std::counting_semaphore<1 << 20> m_Semaphore{0};
};

// A set of I/O threads on a queue, stopped and joined on destruction.
class IOThreadSet {
public:
    IOThreadSet(application::IOJobQueue& queue, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_Threads.push_back(std::make_unique<application::IOThread>(queue));
            m_Threads.back()->Start(nullptr, application::IOThread::kPriorityOffset);
        }
    }
    ~IOThreadSet() { Stop(); }

    void Stop()
    {
        // All threads are asked to stop before the first is destroyed, so they can wind down side
        // by side. The emptied vector makes a second call, such as the destructor's, do nothing,
        // and HaveAllFinished then returns true.
        for (auto& thread : m_Threads) thread->RequestStop();
        m_Threads.clear();
    }
    bool HaveAllFinished() const
    {
        for (const auto& thread : m_Threads) {
            if (!thread->IsFinished()) return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<application::IOThread>> m_Threads;
};

// An in-memory file whose reads can be held at a gate and are counted.
class FakeFile final : public application::GFile {
public:
    FakeFile(std::string path, std::vector<std::uint8_t> bytes, std::int64_t length)
        : m_Path(std::move(path)), m_Bytes(std::move(bytes)), m_Length(length)
    {
    }
    ~FakeFile() override
    {
        if (m_OnRelease) m_OnRelease();
    }

    // Called before every read, on the reading thread.
    std::function<void()> m_BeforeRead;
    std::function<void()> m_OnRelease;
    // Points to the test's own counter, so the count can be read after the file is gone and can
    // add up over several files.
    std::atomic<int>* m_ReadCount = nullptr;
    // Reads return at most this many bytes per call (a short read).
    std::int32_t m_ReadLimit = INT32_MAX;

    const std::string& GetFilePath() const override { return m_Path; }
    bool IsValid() const override { return true; }
    bool IsWritable() const override { return false; }
    std::int32_t Tell() override { return static_cast<std::int32_t>(m_Position); }
    std::int64_t LTell() override { return m_Position; }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(m_Length); }
    std::int64_t LGetLength() const override { return m_Length; }
    int GetErrorCode() const override { return 0; }
    std::int32_t Write(const std::uint8_t*, std::int32_t) override { return -1; }
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override
    {
        // Counted ahead of the hook, so a test can see a read that is still held in m_BeforeRead.
        if (m_ReadCount) ++*m_ReadCount;
        if (m_BeforeRead) m_BeforeRead();
        // With length 10, position 8 and count 4 this gives 2. It turns negative when a skip or
        // seek has moved the position past the end, and the clamp below makes that an empty read.
        std::int64_t n = std::min<std::int64_t>({count, m_Length - m_Position, m_ReadLimit});
        if (n < 0) n = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            // Positions past m_Bytes yield the low byte of the position, 300 giving 44, so a long
            // file needs only a length and no stored contents.
            const std::int64_t at = m_Position + i;
            buffer[i] = at < static_cast<std::int64_t>(m_Bytes.size()) ? m_Bytes[static_cast<std::size_t>(at)]
                                                                         : static_cast<std::uint8_t>(at);
        }
        m_Position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t SkipBytes(std::int32_t count) override
    {
        m_Position += count;
        return count;
    }
    std::int32_t BytesAvailable() override { return -1; }
    bool Flush() override { return false; }
    std::int32_t Seek(std::int32_t offset, int origin) override { return static_cast<std::int32_t>(LSeek(offset, origin)); }
    std::int64_t LSeek(std::int64_t offset, int origin) override
    {
        if (origin == 0) m_Position = offset;
        return 0;
    }
    bool ChangeSize(std::int32_t) override { return false; }
    std::int32_t CopyFromStream(application::GFile&, std::int32_t) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_Path;
    std::vector<std::uint8_t> m_Bytes;
    std::int64_t m_Length;
    std::int64_t m_Position = 0;
};

// An opener over a table of files made on demand; counts the opens of each
// path. Unknown paths open as files that are not valid.
class FakeOpener final : public application::GFxFileOpener {
public:
    using Maker = std::function<halde::HdRefCountablePtr<application::GFile>(const std::string&)>;

    void AddFile(const std::string& path, std::vector<std::uint8_t> bytes)
    {
        // The size is read before the capture below moves the vector away.
        const auto length = static_cast<std::int64_t>(bytes.size());
        AddMaker(path, [bytes = std::move(bytes), length](const std::string& p) {
            return halde::HdRefCountablePtr<application::GFile>(halde::MakeRefCounted<FakeFile>(p, bytes, length));
        });
    }
    void AddMaker(const std::string& path, Maker maker)
    {
        std::lock_guard lock(m_Mutex);
        m_Makers[path] = std::move(maker);
    }
    void RemoveFile(const std::string& path)
    {
        std::lock_guard lock(m_Mutex);
        m_Makers.erase(path);
    }
    int GetOpenCount(const std::string& path)
    {
        std::lock_guard lock(m_Mutex);
        // A path that was never opened gets an entry here and reads 0.
        return m_OpenCounts[path];
    }

    halde::HdRefCountablePtr<application::GFile> OpenFile(const std::string& path) override
    {
        // The maker is copied under the lock and called after its release, so a maker may block at
        // a gate or call the opener without stalling opens on other threads.
        Maker maker;
        {
            std::lock_guard lock(m_Mutex);
            ++m_OpenCounts[path];
            auto found = m_Makers.find(path);
            if (found != m_Makers.end()) maker = found->second;
        }
        if (maker) return maker(path);
        auto missing = halde::MakeRefCounted<application::GFileAkStream>(path, 0);
        missing->Refuse(application::GFile::kErrorFileNotFound);
        return halde::HdRefCountablePtr<application::GFile>(missing);
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

private:
    std::mutex m_Mutex;
    std::map<std::string, Maker> m_Makers;
    std::map<std::string, int> m_OpenCounts;
};

// A fresh folder made current for the test's life, removed afterwards.
class TempDataFolder {
public:
    TempDataFolder()
    {
        m_Previous = std::filesystem::current_path();
        // mkdtemp writes the final name over the six X characters, so the pattern must be a
        // writable string of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_io_XXXXXX").string();
        m_Path = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Path);
    }
    ~TempDataFolder()
    {
        // The folder is left before it is removed. The error_code form of remove_all reports a
        // failure without throwing, which must not happen in a destructor.
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    const std::filesystem::path& GetPath() const { return m_Path; }

    static void WriteFile(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path(relative);
        // A bare file name has an empty parent, so there is no folder to create.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::FILE* file = std::fopen(relative.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

private:
    std::filesystem::path m_Previous;
    std::filesystem::path m_Path;
};

} // namespace io_test
