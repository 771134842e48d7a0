/*
 * Gives each player a shared proxy whose pointer goes null at destruction.
 */
#include "app/video/VideoPlayer.h"

namespace application {

VideoPlayer::VideoPlayer() : m_Proxy(halde::MakeRefCounted<WeakProxy>(this)) {}

VideoPlayer::~VideoPlayer() { m_Proxy->m_Owner = nullptr; }

} // namespace application
