#pragma once

#include <memory>
#include <string>

#include "app/video/MovieCaptions.h"
#include "app/video/VideoPlayer.h"
#include "middleware/sound/StreamVoice.h"
#include "middleware/video/MovieClock.h"
#include "middleware/video/MovieDecoder.h"

namespace application {

// A movie on the decoder stand-in: opened through the program's confined
// file opener, presented by the given clock, its sound fed to a stream
// voice of the sound engine (when the engine runs). Built running; the
// first updates hold it paused until the captions' file has arrived, then
// it starts once with its volume.
class VideoPlayer_Impl final : public VideoPlayer {
public:
    // Y: linear filtering, clamped; U and V: point sampling, clamped.
    static constexpr std::uint32_t kLumaSamplerWord = 0x22211;
    static constexpr std::uint32_t kChromaSamplerWord = 0x22200;
    // The movie's sound waits in its voice for at most this long.
    static constexpr int kVoiceSeconds = 2;

    // path: relative to the data folder. A player that cannot play (movies
    // switched off by "-v", a missing or unusable file) is not good.
    VideoPlayer_Impl(const std::string& path, std::unique_ptr<MovieCaptions> captions,
                     const middleware::video::MovieClock& clock);
    ~VideoPlayer_Impl() override;

    bool IsGood() const override { return m_FlgGood; }
    void Update(halde::platform::TexturePtr& y, halde::platform::TexturePtr& u,
                halde::platform::TexturePtr& v) override;
    void Play() override;
    void Pause() override;
    bool IsReady() const override { return !m_FlgGood || m_FlgStarted; }
    bool IsEnd() override;
    float GetVolume() const override { return m_VolumeFactor; }
    void SetVolume(float volume) override;
    void GetFrameSize(int& width, int& height) const override;

    // Hundredths of a decibel: 2000 * log10(factor), -10000 for 0.
    int GetVolumeHundredths() const noexcept { return m_Volume; }
    // The movie's position in seconds (0 when not good).
    double GetPosition() const;
    const MovieCaptions* GetCaptions() const noexcept { return m_Captions.get(); }

    static int VolumeFromFactor(float factor) noexcept;

private:
    class VoiceSink;

    void Open(const std::string& path, const middleware::video::MovieClock& clock);
    // Pauses while the captions' file loads; installs them once it has
    // arrived, then starts the movie once.
    void UpdateStart();
    void EnsureTextures(halde::platform::TexturePtr& y, halde::platform::TexturePtr& u,
                        halde::platform::TexturePtr& v) const;
    void CopyFrame(halde::platform::TextureBase& y, halde::platform::TextureBase& u,
                   halde::platform::TextureBase& v) const;

    std::unique_ptr<VoiceSink> m_Sink;
    std::shared_ptr<middleware::sound::StreamVoice> m_Voice;
    std::unique_ptr<middleware::video::MovieDecoder> m_Decoder;
    int m_Volume = middleware::sound::StreamVoice::kSilentVolume;
    float m_VolumeFactor = 0.0f;
    int m_FrameWidth = 0;
    int m_FrameHeight = 0;
    std::unique_ptr<MovieCaptions> m_Captions;
    bool m_FlgGood = false;
    bool m_FlgStarted = false;
    // Latched: a script that misses the poll at the end still sees it.
    bool m_FlgEnded = false;
};

} // namespace application
