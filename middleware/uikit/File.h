#pragma once

#include <cstdint>
#include <string>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"

namespace middleware::uikit {

// An opened file as the kit reads it. The program supplies files through its
// file opener. Reference counted; one thread uses a file at a time.
class File : public halde::HdRefCountable<File, halde::HdAtomicInt> {
public:
    // Error codes.
    static constexpr int kErrorNone = 0;
    static constexpr int kErrorFileNotFound = 4097;
    static constexpr int kErrorAccessDenied = 4098;

    // Seek origins.
    static constexpr int kSeekFromStart = 0;
    static constexpr int kSeekFromCurrent = 1;
    static constexpr int kSeekFromEnd = 2;

    // The path the file was opened with.
    virtual const std::string& GetFilePath() const = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsWritable() const = 0;
    virtual std::int32_t Tell() = 0;
    virtual std::int64_t LTell() = 0;
    virtual std::int32_t GetLength() const = 0;
    virtual std::int64_t LGetLength() const = 0;
    virtual int GetErrorCode() const = 0;
    virtual std::int32_t Write(const std::uint8_t* buffer, std::int32_t count) = 0;
    // Returns the count read (fewer at the end of the file), or -1.
    virtual std::int32_t Read(std::uint8_t* buffer, std::int32_t count) = 0;
    virtual std::int32_t SkipBytes(std::int32_t count) = 0;
    // Bytes left to read, or -1 when the file cannot tell.
    virtual std::int32_t BytesAvailable() = 0;
    virtual bool Flush() = 0;
    virtual std::int32_t Seek(std::int32_t offset, int origin) = 0;
    virtual std::int64_t LSeek(std::int64_t offset, int origin) = 0;
    virtual bool ChangeSize(std::int32_t size) = 0;
    virtual std::int32_t CopyFromStream(File& source, std::int32_t count) = 0;
    virtual bool Close() = 0;
};

} // namespace middleware::uikit
