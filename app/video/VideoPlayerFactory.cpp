/*
 * Creates movie players and remembers the current one through its weak proxy, refusing a second
 * while a good one lives. CreatePlayer combines the stored name, the owner's language and the
 * replaceable implementation, so the name has to be set first. The caller must hold the returned
 * pointer, since the factory does not keep the player alive.
 */
#include "app/video/VideoPlayerFactory.h"

#include <array>

#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/save/OwnerSetting.h"
#include "app/video/MovieCaptions.h"
#include "app/video/VideoPlayer_Impl.h"
#include "middleware/video/MovieClock.h"

namespace application {

namespace {

constexpr std::array<const char*, VideoPlayerFactory::kLanguageCount> kLanguageCodes = {
    "ja", "en", "zhCN", "zhTW", "fr", "it", "de", "es", "ko",
};

} // namespace

VideoPlayerFactory& VideoPlayerFactory::GetInstance()
{
    static VideoPlayerFactory factory;
    return factory;
}

VideoPlayerFactory::VideoPlayerFactory()
    : m_Impl(std::make_unique<VideoPlayerFactory_Impl>()),
      m_CurrentPlayer(halde::MakeRefCounted<VideoPlayer::WeakProxy>(nullptr))
{
}

const char* VideoPlayerFactory::GetLanguageCode(std::uint32_t language) noexcept
{
    // The index is unsigned, so one compare covers every bad value: 9 gives "en".
    return language < kLanguageCodes.size() ? kLanguageCodes[language] : kLanguageCodes[1];
}

float VideoPlayerFactory::GetVolumeFactor(std::uint32_t bgmVolume) noexcept
{
    // Level 15 gives 0.43, level 20 about 0.573.
    return static_cast<float>(bgmVolume) * 0.43f / 15.0f;
}

VideoPlayerPtr VideoPlayerFactory::CreatePlayer()
{
    if (IsCurrentPlayerGood()) return nullptr;
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    // The name "op" with language 4 asks for "video/op_fr.lua".
    const std::string captionPath = "video/" + m_Name + "_" + GetLanguageCode(settings.GetLanguage()) + ".lua";
    auto captions = std::make_unique<MovieCaptions>(
        m_Name, captionPath, FileContentsRegistry::GetInstance().Load<FileData>(captionPath));
    VideoPlayerPtr player = m_Impl->Create(m_Name, std::move(captions));
    // A player that is not good leaves the current proxy as it was.
    if (player && player->IsGood()) {
        m_CurrentPlayer = halde::HdRefCountablePtr<VideoPlayer::WeakProxy>(&player->GetWeakProxy());
        player->SetVolume(GetVolumeFactor(settings.GetBGMVolume()));
    }
    return player;
}

bool VideoPlayerFactory::IsCurrentPlayerGood() const
{
    // The proxy pointer itself is never null: the constructor starts with an ownerless one.
    const VideoPlayer* player = m_CurrentPlayer->Get();
    return player && player->IsGood();
}

VideoPlayerPtr VideoPlayerFactory::GetCurrentPlayer() const { return VideoPlayerPtr(m_CurrentPlayer->Get()); }

std::unique_ptr<VideoPlayerFactoryImplBase> VideoPlayerFactory::SetImpl(std::unique_ptr<VideoPlayerFactoryImplBase> impl)
{
    // After the swap the parameter holds the old implementation. The new one must not be null, as
    // CreatePlayer calls it without a test.
    std::swap(m_Impl, impl);
    return impl;
}

VideoPlayerPtr VideoPlayerFactory_Impl::Create(const std::string& name, std::unique_ptr<MovieCaptions> captions)
{
    return halde::MakeRefCounted<VideoPlayer_Impl>("video/" + name + ".wmv", std::move(captions),
                                                   middleware::video::SteadyMovieClock::GetInstance());
}

} // namespace application
