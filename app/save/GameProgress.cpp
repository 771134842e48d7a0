#include "app/save/GameProgress.h"

#include "app/save/ContentsStorage.h"

namespace application {

GameProgress& GameProgress::GetInstance()
{
    static GameProgress instance;
    return instance;
}

GameProgress::GameProgress() : GameProgress(ContentsStorage::GetInstance()) {}

GameProgress::GameProgress(const ContentsStorage& storage) : m_Storage(&storage) {}

std::uint8_t* GameProgress::ResetLoadBuffer()
{
    RetireLoadBuffer();
    m_LoadBuffer = std::make_unique<std::uint8_t[]>(kFileSize);
    return m_LoadBuffer.get();
}

void GameProgress::SetData() { RetireLoadBuffer(); }

void GameProgress::RetireLoadBuffer()
{
    // The storage serves one request at a time: once it is idle no read
    // writes into any buffer of ours.
    if (!m_Storage->IsBusy()) m_RetiredBuffers.clear();
    if (!m_LoadBuffer) return;
    if (m_Storage->IsBusy()) {
        m_RetiredBuffers.push_back(std::move(m_LoadBuffer));
    } else {
        m_LoadBuffer.reset();
    }
}

} // namespace application
