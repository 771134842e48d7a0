#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "IOTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/DeviceLostTracker.h"
#include "app/io/DynamicVArray.h"
#include "app/io/PCSContainerReader.h"
#include "app/io/PCSContainerWriter.h"
#include "app/io/PCSFileData.h"
#include "app/io/PCSFormat.h"
#include "app/io/PCSTexResource.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeDeviceResources.h"
#include "tarn_test/CapturingLog.h"

namespace pcs_test {

using application::PCSContainerWriter;
using application::PCSFormat;
using Bytes = std::vector<std::uint8_t>;
using tarn_test::CapturingLog;


// A page of an L8 texture S texels a side whose bytes start at `seed`.
inline Bytes MakePage(std::size_t size, int seed)
{
    Bytes page(size);
    for (std::size_t i = 0; i < size; ++i) page[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return page;
}

inline PCSContainerWriter::Texture MakeTexture(std::uint32_t format, std::uint32_t storage, std::uint32_t sizeExponent,
                                               std::uint32_t gridExponent, int pageCount, int seed = 1)
{
    PCSContainerWriter::Texture texture;
    texture.m_PixelFormat = format;
    texture.m_Storage = storage;
    texture.m_SizeExponent = sizeExponent;
    texture.m_GridExponent = gridExponent;
    for (int page = 0; page < pageCount; ++page) {
        texture.m_Pages.push_back(MakePage(PCSFormat::GetRawPageSize(format, sizeExponent), seed + 31 * page));
    }
    return texture;
}

inline PCSContainerWriter::Primitive MakePrimitive(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                                   std::uint32_t texture = 0, std::uint32_t cellCode = 0,
                                                   std::uint32_t palette = 0, std::uint32_t paletteCellCode = 0)
{
    return {x, y, w, h, texture, cellCode, palette, paletteCellCode};
}

// An in-memory file opened by nobody, for calling the reader directly.
inline halde::HdRefCountablePtr<io_test::FakeFile> MakeFile(const Bytes& bytes, const std::string& path = "test.pcs")
{
    return halde::MakeRefCounted<io_test::FakeFile>(path, bytes, static_cast<std::int64_t>(bytes.size()));
}

inline halde::HdRefCountablePtr<application::PCSFileData> ReadContainer(const Bytes& bytes,
                                                                        const std::string& path = "test.pcs")
{
    application::PCSFileData::DeferredTextureLoader loader;
    return loader.ReadContainer(*MakeFile(bytes, path));
}

// The texture table of a container.
inline halde::HdRefCountablePtr<application::pcsdata_detail::TexTable> ReadTable(const Bytes& bytes)
{
    application::PCSFileData::DeferredTextureLoader loader;
    auto file = MakeFile(bytes);
    application::pcsdata_detail::PCSContainerReader reader(*file, loader);
    if (!reader.Read()) return nullptr;
    return reader.TakeTable();
}

inline tarn_test::FakeTexture* AsFake(const halde::platform::TexturePtr& texture)
{
    return dynamic_cast<tarn_test::FakeTexture*>(texture.Get());
}

// The program's Renderer with a recording fake device, as on the main
// thread before the game thread starts: device tasks posted from other
// threads wait in its queue until Pump runs them. The vertex-buffer ring and
// the device-lost tracker are built here, on the main thread, as start-up
// builds them.
class FakeRendererSetup {
public:
    FakeRendererSetup()
    {
        auto device = std::make_unique<tarn_test::FakeDevice>();
        m_Device = device.get();
        GetRenderer().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        application::pcsdata_detail::DeviceLostTracker::GetInstance();
        application::pcsdata_detail::DynamicVArray::GetInstance();
        GetRenderer().CallHooks(application::Renderer::kHookGameThreadStart);
    }

    static application::Renderer& GetRenderer() { return application::Renderer::GetInstance(); }
    tarn_test::FakeDevice& GetFakeDevice() const { return *m_Device; }
    halde::HdDevice& GetDevice() const { return *GetRenderer().GetDevice(); }

    // Runs the queued device tasks until the condition holds and no task is
    // left. The deadline only keeps a broken build from hanging the suite.
    template <class Condition>
    static bool PumpUntil(Condition condition)
    {
        return io_test::WaitUntil([&] {
            GetRenderer().RunQueuedCalls();
            return condition() && GetRenderer().GetQueuedCallCount() == 0;
        });
    }

private:
    tarn_test::FakeDevice* m_Device;
};

} // namespace pcs_test
