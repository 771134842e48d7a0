/*
 * Plays a movie by joining a decoder, a stream voice and captions. Open builds the chain from file
 * to decoder and sets m_FlgGood last, so the other methods may use m_Decoder once that flag is
 * set. Each Update first settles the start in UpdateStart, then sizes the three plane textures,
 * copies the current frame and draws the captions at the decoder's position. The sound takes a
 * separate path: the decode thread writes it through VoiceSink into the voice registered with the
 * sound engine.
 */
#include "app/video/VideoPlayer_Impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/video/GFileMovieSource.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/platform/DeviceBase.h"
#include "middleware/sound/SoundEngine.h"

namespace application {

namespace sound = middleware::sound;
namespace video = middleware::video;

// The movie's sound as the decode thread hands it over: straight into the
// stream voice's ring.
class VideoPlayer_Impl::VoiceSink final : public video::MovieAudioSink {
public:
    explicit VoiceSink(std::shared_ptr<sound::StreamVoice> voice) : m_Voice(std::move(voice)) {}
    int GetSampleRate() const override { return m_Voice->GetSampleRate(); }
    void WriteFrames(const float* frames, std::size_t frameCount) override { m_Voice->Write(frames, frameCount); }

private:
    // Shared with the player, so a write has a live voice for as long as the sink exists.
    std::shared_ptr<sound::StreamVoice> m_Voice;
};

namespace {

// The file through the program's opener (the one the file registry reads
// with, or one of the same kind), which refuses paths outside the data
// folder.
halde::HdRefCountablePtr<GFile> OpenMovieFile(const std::string& path)
{
    halde::HdRefCountablePtr<GFxFileOpener> opener = FileContentsRegistry::GetInstance().GetFileOpener();
    if (!opener) opener = GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents);
    halde::HdRefCountablePtr<GFile> file = opener->OpenFile(path);
    // A file object that is not valid counts as missing, so Open has a single failure to test.
    return file && file->IsValid() ? file : nullptr;
}

// Fills every row of a locked L8 texture with one byte.
void FillTexture(halde::platform::TextureBase& texture, std::uint8_t value)
{
    if (texture.IsNull() || !texture.Lock()) return;
    const halde::platform::TextureLevelData level = texture.GetLevelData(0);
    if (level.m_Data) {
        for (int row = 0; row < texture.GetHeight(); ++row) {
            // Rows start m_Pitch bytes apart, but only the width is written: at width 100 and
            // pitch 128 the last 28 bytes stay untouched.
            std::memset(static_cast<std::uint8_t*>(level.m_Data) + static_cast<std::ptrdiff_t>(row) * level.m_Pitch, value,
                        static_cast<std::size_t>(texture.GetWidth()));
        }
    }
    // Reached even without level data, so that each successful Lock gets its Unlock.
    texture.Unlock();
}

// Copies a plane into a locked L8 texture row by row with each side's own
// row length, never beyond the texture's or the plane's size.
void CopyPlane(const video::MoviePlane& plane, halde::platform::TextureBase& texture)
{
    if (texture.IsNull() || !texture.Lock()) return;
    const halde::platform::TextureLevelData level = texture.GetLevelData(0);
    if (level.m_Data) {
        // The sizes can differ, for instance when EnsureTexture found no device and left an old
        // texture in place.
        const int rows = std::min(plane.m_Height, texture.GetHeight());
        const auto width = static_cast<std::size_t>(std::min(plane.m_Width, texture.GetWidth()));
        for (int row = 0; row < rows; ++row) {
            std::memcpy(static_cast<std::uint8_t*>(level.m_Data) + static_cast<std::ptrdiff_t>(row) * level.m_Pitch,
                        plane.m_Bytes.data() + static_cast<std::ptrdiff_t>(row) * plane.m_LineSize, width);
        }
    }
    texture.Unlock();
}

// A texture of that size, the one given when it already has it.
void EnsureTexture(halde::platform::TexturePtr& texture, int width, int height, std::uint32_t samplerWord)
{
    if (texture && !texture->IsNull() && texture->GetWidth() == width && texture->GetHeight() == height) return;
    halde::HdDevice* device = Renderer::GetInstance().GetDevice();
    // Without a device the texture stays as it was, possibly null, which is why Update tests all
    // three before copying.
    if (!device || !device->HasImpl()) return;
    texture = device->GetImpl()->CreateDynamicTexture(width, height, halde::kColourFormatL8, samplerWord, false);
}

} // namespace

// The captions are kept even when nothing opens. Such a player answers true to IsReady and IsEnd,
// so a script waiting on either goes straight on.
VideoPlayer_Impl::VideoPlayer_Impl(const std::string& path, std::unique_ptr<MovieCaptions> captions,
                                   const video::MovieClock& clock)
    : m_Captions(std::move(captions))
{
    if (Renderer::GetInstance().AreVideosAllowed()) Open(path, clock);
}

VideoPlayer_Impl::~VideoPlayer_Impl()
{
    // The decoder goes first because it feeds m_Sink through a raw pointer; only then is the voice
    // taken from the engine.
    m_Decoder.reset();
    if (m_Voice) sound::SoundEngine::RemoveStreamVoice(m_Voice);
}

void VideoPlayer_Impl::Open(const std::string& path, const video::MovieClock& clock)
{
    halde::HdRefCountablePtr<GFile> file = OpenMovieFile(path);
    if (!file) {
        halde::DebugLogPrintf("> VideoPlayer: %.200s: not found\n", path.c_str());
        return;
    }
    // The sound has a voice only while the engine mixes.
    if (const int rate = sound::SoundEngine::GetSampleRate(); rate > 0) {
        // A rate of 48000 gives a size of 96000, two seconds of sound.
        m_Voice = std::make_shared<sound::StreamVoice>(rate, static_cast<std::size_t>(rate) * kVoiceSeconds);
        m_Sink = std::make_unique<VoiceSink>(m_Voice);
    }
    std::string error;
    // The sink is null when the engine has no sample rate. The decoder gets only a raw pointer, so
    // m_Sink has to outlive it.
    m_Decoder = video::MovieDecoder::Open(std::make_unique<GFileMovieSource>(std::move(file)), clock, m_Sink.get(), error);
    if (!m_Decoder) {
        halde::DebugLogPrintf("> VideoPlayer: %.200s: %s\n", path.c_str(), error.c_str());
        // The voice has not been added to the engine yet, so dropping it is enough.
        m_Voice.reset();
        m_Sink.reset();
        return;
    }
    m_FrameWidth = m_Decoder->GetWidth();
    m_FrameHeight = m_Decoder->GetHeight();
    // Until the movie starts its sound runs silent, in step with the
    // picture; the volume applies at the start.
    if (m_Voice) {
        m_Voice->SetVolume(sound::StreamVoice::kSilentVolume);
        m_Voice->SetPlaying(true);
        sound::SoundEngine::AddStreamVoice(m_Voice);
    }
    m_Decoder->Run();
    m_FlgGood = true;
}

void VideoPlayer_Impl::Update(halde::platform::TexturePtr& y, halde::platform::TexturePtr& u,
                              halde::platform::TexturePtr& v)
{
    if (!m_FlgGood) {
        m_FlgStarted = false;
        return;
    }
    UpdateStart();
    EnsureTextures(y, u, v);
    if (y && u && v) CopyFrame(*y, *u, *v);
    if (m_Captions && m_Captions->IsInstalled()) m_Captions->Draw(m_Decoder->GetPosition());
}

void VideoPlayer_Impl::UpdateStart()
{
    // Pauses again at each update while the file loads, so a Play call made meanwhile lasts only
    // until the next update.
    if (m_Captions && m_Captions->IsLoadPending()) {
        Pause();
        return;
    }
    if (m_Captions) {
        m_Captions->PollLoad();
        // The IsInstalled test keeps this to one installation. Captions that did not load do not
        // hold the movie back, as the start below does not ask for them.
        if (m_Captions->IsLoaded() && !m_Captions->IsInstalled()) m_Captions->Install();
    }
    // The flag makes this start happen once; otherwise the next update would undo a script's
    // Pause. The volume is set before Play because the voice has been at silent level since Open.
    if (!m_FlgStarted) {
        if (m_Voice) m_Voice->SetVolume(m_Volume);
        Play();
        m_FlgStarted = true;
    }
}

void VideoPlayer_Impl::EnsureTextures(halde::platform::TexturePtr& y, halde::platform::TexturePtr& u,
                                      halde::platform::TexturePtr& v) const
{
    EnsureTexture(y, m_FrameWidth, m_FrameHeight, kLumaSamplerWord);
    // Chroma is half the size each way: 1280 by 720 gives 640 by 360. An odd size rounds down, and
    // CopyPlane then clips the plane to the texture.
    EnsureTexture(u, m_FrameWidth / 2, m_FrameHeight / 2, kChromaSamplerWord);
    EnsureTexture(v, m_FrameWidth / 2, m_FrameHeight / 2, kChromaSamplerWord);
}

void VideoPlayer_Impl::CopyFrame(halde::platform::TextureBase& y, halde::platform::TextureBase& u,
                                 halde::platform::TextureBase& v) const
{
    // Cr goes to the V texture and Cb to U; swapping them would exchange reds and blues.
    const bool copied = m_Decoder->VisitFrame([&](const video::MovieFrame& frame) {
        CopyPlane(frame.m_Planes[video::MovieFrame::kPlaneY], y);
        CopyPlane(frame.m_Planes[video::MovieFrame::kPlaneCr], v);
        CopyPlane(frame.m_Planes[video::MovieFrame::kPlaneCb], u);
    });
    if (copied) return;
    // Black until the first frame.
    FillTexture(y, 0);
    // 0x80 is the neutral chroma value; zero here would show green instead of black.
    FillTexture(u, 0x80);
    FillTexture(v, 0x80);
}

void VideoPlayer_Impl::Play()
{
    // A player that is not good has no decoder to call. Picture and sound are switched together
    // here and in Pause, which keeps them in step.
    if (!m_FlgGood) return;
    m_Decoder->Run();
    if (m_Voice) m_Voice->SetPlaying(true);
}

void VideoPlayer_Impl::Pause()
{
    if (!m_FlgGood) return;
    m_Decoder->Pause();
    if (m_Voice) m_Voice->SetPlaying(false);
}

bool VideoPlayer_Impl::IsEnd()
{
    if (!m_FlgGood) return true;
    // TakeEnd is asked only until it first reports the end; from then on the flag answers.
    if (!m_FlgEnded && m_Decoder->TakeEnd()) m_FlgEnded = true;
    return m_FlgEnded;
}

int VideoPlayer_Impl::VolumeFromFactor(float factor) noexcept
{
    // The negated compare also sends NaN to silence, along with zero and negative factors, for
    // which log10 has no usable result.
    if (!(factor > 0.0f)) return sound::StreamVoice::kSilentVolume;
    // Factor 0.5 gives -602 and 0.43 gives -733, the cast dropping the fraction. 0.000001 would
    // come to -12000 and is held at kSilentVolume.
    return std::max(static_cast<int>(2000.0f * std::log10(std::min(factor, 1.0f))), sound::StreamVoice::kSilentVolume);
}

void VideoPlayer_Impl::SetVolume(float volume)
{
    // Clamps 1.5 to 1 and turns negatives and NaN into 0. The values are only stored here;
    // UpdateStart hands m_Volume to the voice when the movie starts.
    m_VolumeFactor = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
    m_Volume = VolumeFromFactor(m_VolumeFactor);
}

void VideoPlayer_Impl::GetFrameSize(int& width, int& height) const
{
    width = m_FrameWidth;
    height = m_FrameHeight;
}

double VideoPlayer_Impl::GetPosition() const { return m_Decoder ? m_Decoder->GetPosition() : 0.0; }

} // namespace application
