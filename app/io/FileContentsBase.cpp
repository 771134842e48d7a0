/*
 * Lets contents act as their own poll state; the key is a separate heap copy, absent until
 * attached.
 */
#include "app/io/FileContentsBase.h"

namespace application {

halde::HdRefCountablePtr<FileContentsBase> FileContentsBase::GetContents()
{
    return halde::HdRefCountablePtr<FileContentsBase>(this);
}

FileLoadKey FileContentsBase::Describe() const { return m_Key ? *m_Key : FileLoadKey{}; }

void FileContentsBase::AttachKey(const FileLoadKey& key) { m_Key = std::make_unique<FileLoadKey>(key); }

} // namespace application
