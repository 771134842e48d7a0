/*
 * Builds the surroundings a movie player needs and takes them down again after each test. SetUp
 * changes process-wide state (the current directory and several singletons), so tests on this
 * fixture cannot run side by side in one process. A test's usual path is to create a player
 * through the factory, run the queued loads, move m_Clock and call UpdateUntilFrame, which reads
 * the frame number back out of the Y texture. TearDown first finishes the loads still queued and
 * then puts the earlier state back.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VideoTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/io/IOJobQueue.h"
#include "app/save/OwnerSetting.h"
#include "app/video/MovieCaptions.h"
#include "app/video/VideoPlayerFactory.h"
#include "app/video/VideoPlayer_Impl.h"
#include "halde/HdDevice.h"
#include "halde/HdThread.h"
#include "tarn_test/FakeDevice.h"

namespace video_test {

// The program's players, on a clock the test moves.
class ManualClockFactoryImpl final : public application::VideoPlayerFactoryImplBase {
public:
    // Keeps only a reference, so the clock must outlive this object and the players it makes. The
    // fixture's clock does, since TearDown takes this object out of the factory.
    explicit ManualClockFactoryImpl(const ManualClock& clock) : m_Clock(clock) {}
    application::VideoPlayerPtr Create(const std::string& name,
                                       std::unique_ptr<application::MovieCaptions> captions) override
    {
        // The name "demo" becomes "video/demo.wmv", relative to the data folder.
        return halde::MakeRefCounted<application::VideoPlayer_Impl>("video/" + name + ".wmv", std::move(captions),
                                                                    m_Clock);
    }

private:
    const ManualClock& m_Clock;
};

// A data folder of its own (made the current directory, as the program
// does) with video/demo.wmv, the program's file opener, the recording
// device, movies allowed, the factory on a hand-moved clock and the owner's
// language English at BGM volume 10. The file registry's loads run only
// when the test runs them (RunIoJobs).
class VideoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-video-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable, and it holds the real
        // folder name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
        std::filesystem::create_directories(m_Folder / "video");
        std::filesystem::copy_file(DemoMoviePath(), m_Folder / "video" / "demo.wmv");
        m_PreviousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        application::FileContentsRegistry::GetInstance().SetFileOpener(application::GFxFileOpenerAkStream::Create(
            application::GFxFileOpenerAkStream::kPriorityFileContents));
        auto device = std::make_unique<tarn_test::FakeDevice>();
        // Taken before the move, while the unique_ptr still owns the device. The renderer's
        // HdDevice owns it from then on.
        m_Device = device.get();
        application::Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        application::Renderer::GetInstance().SetVideosAllowed(true);
        application::VideoPlayerFactory& factory = application::VideoPlayerFactory::GetInstance();
        // The factory hands back its former implementation, which is kept here until TearDown
        // returns it.
        m_PreviousImpl = factory.SetImpl(std::make_unique<ManualClockFactoryImpl>(m_Clock));
        factory.SetName("demo");
        application::OwnerSetting& settings = application::OwnerSetting::GetInstance();
        // Read before the fixed values below overwrite them, so that TearDown can restore the
        // owner's own.
        m_Language = settings.GetLanguage();
        m_BgmVolume = settings.GetBGMVolume();
        settings.SetLanguage(1);
        settings.SetBGMVolume(10);
    }

    void TearDown() override
    {
        // First, while the opener and the folder are still there: a load left queued by a test
        // that never ran it would otherwise run during a later one.
        RunIoJobs();
        application::VideoPlayerFactory::GetInstance().SetImpl(std::move(m_PreviousImpl));
        application::OwnerSetting& settings = application::OwnerSetting::GetInstance();
        settings.SetLanguage(m_Language);
        settings.SetBGMVolume(m_BgmVolume);
        application::Renderer::GetInstance().SetDevice(nullptr);
        application::FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        // Leaves the folder before it is deleted, so the process does not keep a removed directory
        // as its current one.
        std::filesystem::current_path(m_PreviousFolder);
        std::error_code error;
        // With the error code a failed removal does not throw, and so does not fail the test.
        std::filesystem::remove_all(m_Folder, error);
    }

    void WriteFile(const std::string& path, const std::string& text) const
    {
        std::filesystem::create_directories((m_Folder / path).parent_path());
        // Binary mode and a std::string let movie bytes, zeros included, go out unchanged. The
        // temporary stream closes at the end of the statement, so the file is complete on return.
        std::ofstream(m_Folder / path, std::ios::binary) << text;
    }

    static void RunIoJobs()
    {
        // The jobs run on the test's own thread. The count is read again after each one, so a job
        // queued by another job is run too.
        halde::HdThread caller;
        application::IOJobQueue& queue = application::IOJobQueue::GetInstance();
        while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
    }

    static application::VideoPlayer_Impl& AsImpl(const application::VideoPlayerPtr& player)
    {
        // An unchecked cast, valid because the fixture's factory implementation makes no other
        // type. The pointer must not be null.
        return static_cast<application::VideoPlayer_Impl&>(*player);
    }

    // A texture's bytes, row after row.
    static std::vector<std::uint8_t> ReadTexture(halde::platform::TextureBase& texture)
    {
        std::vector<std::uint8_t> bytes;
        // An empty result means there was nothing to read: a null texture or a failed lock.
        if (texture.IsNull() || !texture.Lock()) return bytes;
        const halde::platform::TextureLevelData level = texture.GetLevelData(0);
        for (int row = 0; row < texture.GetHeight(); ++row) {
            // Rows lie m_Pitch bytes apart, which can be more than the width. Only the width is
            // copied, at one byte a pixel, so row 2 of a 320 wide plane starts at byte 640 of the
            // result whatever the pitch.
            const auto* data = static_cast<const std::uint8_t*>(level.m_Data) + static_cast<std::ptrdiff_t>(row) * level.m_Pitch;
            bytes.insert(bytes.end(), data, data + texture.GetWidth());
        }
        texture.Unlock();
        return bytes;
    }

    // Updates the player until its Y plane shows frame `number`.
    bool UpdateUntilFrame(application::VideoPlayer& player, int number)
    {
        // The clock stands still while this polls, so the wanted frame must be the one due now; a
        // frame already passed never matches, and the wait ends in false. Waiting only gives the
        // player time to deliver the picture.
        return WaitUntil([&] {
            player.Update(m_Y, m_U, m_V);
            if (!m_Y || m_Y->IsNull()) return false;
            const std::vector<std::uint8_t> luma = ReadTexture(*m_Y);
            // The line size is the width, as ReadTexture has already dropped the padding. The
            // counter is binary: frame 25 lights blocks 0, 3 and 4.
            return ReadFrameCounter(luma.data(), m_Y->GetWidth(), m_Y->GetWidth(), m_Y->GetHeight()) == number;
        });
    }

    ManualClock m_Clock;
    std::filesystem::path m_Folder;
    std::filesystem::path m_PreviousFolder;
    // Not owned, and dangling once TearDown has set the renderer's device to null.
    tarn_test::FakeDevice* m_Device = nullptr;
    std::unique_ptr<application::VideoPlayerFactoryImplBase> m_PreviousImpl;
    std::uint32_t m_Language = 0;
    std::uint32_t m_BgmVolume = 0;
    // Null until a good player's Update fills them, then passed to each further Update, which
    // keeps textures of the right size.
    halde::platform::TexturePtr m_Y;
    halde::platform::TexturePtr m_U;
    halde::platform::TexturePtr m_V;
};

} // namespace video_test
