// One drawn frame of animation objects: 200 objects with two drawers each
// (an image with two passes), SubmitDrawsAll on their list, then the
// draw-order table draws them (1600 quads) on the fake device of the tests,
// without its per-draw recording.
// The figure to compare is the time per frame against the 16.67 ms frame
// budget (Time / 16670 us).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/core/Renderer.h"
#include "app/io/DeviceLostTracker.h"
#include "app/io/DynamicVArray.h"
#include "app/io/FileData.h"
#include "app/io/PCSContainerWriter.h"
#include "app/io/PCSFileData.h"
#include "app/scene/DrawMethod.h"
#include "app/scene/DrawOrderTable.h"
#include "IOTestSupport.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"

namespace {

using namespace application;

constexpr int kObjectCount = 200;

constexpr const char* kBankScript = R"(
actions = { { {4} } }
objects = { figure = {} }
)";

// Two passes per image (0 -> 1, then 1 stays), both with one method.
class TwoPassHook final : public AnimObjHook {
public:
    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>& method, AnimObj&, int, int, int, int& pass) override
    {
        method = m_Method;
        if (pass == 0) pass = 1;
    }
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>&, AnimObj&, int) override {}

    halde::HdRefCountablePtr<DrawMethod> m_Method = halde::MakeRefCounted<DrawMethod>(
        "select", DrawMethod::kSelectOnlyId, 0, nullptr, nullptr, DrawMethod::Words{});
};

// The fake device without its per-draw recording (a copy of the whole device
// state for tests), so that the figure is the objects' and the table's cost.
class CountingDevice final : public tarn_test::FakeDevice {
public:
    int DrawPrimitive(int, int, int) override
    {
        ++m_DrawCount;
        return 0;
    }
    std::int64_t m_DrawCount = 0;
};

class BenchEventTable final : public AnimObjEventTable {
public:
    int GetEventId(const char16_t*) const override { return -1; }
    std::string GetEventName(int) const override { return {}; }
    int GetIdleEvent() const override { return 1; }
    int GetActionEndEvent() const override { return 2; }
};

// A container with one L8 texture and one image of four 8 by 8 quads.
halde::HdRefCountablePtr<PCSFileData> MakeSprites()
{
    PCSContainerWriter writer;
    PCSContainerWriter::Texture texture;
    texture.m_SizeExponent = 4;
    texture.m_GridExponent = 1;
    texture.m_Pages.push_back(std::vector<std::uint8_t>(256, 0x80));
    writer.AddTexture(texture);
    PCSContainerWriter::Image image;
    for (int i = 0; i < 4; ++i) image.m_Primitives.push_back({8 * i, 0, 8, 8, 0, static_cast<std::uint32_t>(i), 0, 0});
    writer.AddImage(image);
    const std::vector<std::uint8_t> bytes = writer.Build();
    auto file = halde::MakeRefCounted<io_test::FakeFile>("bench.pcs", bytes, static_cast<std::int64_t>(bytes.size()));
    PCSFileData::DeferredTextureLoader loader;
    return loader.ReadContainer(*file);
}

struct Frame {
    Frame()
    {
        auto device = std::make_unique<CountingDevice>();
        Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        pcsdata_detail::DeviceLostTracker::GetInstance();
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        AnimObjEventTable::Install(&m_Events);
        const std::string script = kBankScript;
        FileData data(std::vector<std::uint8_t>(script.begin(), script.end()));
        m_Bank->Load(data, MakeSprites());
        m_Projection->SetMatrix(halde::HdMatrix4::Scaling(1.0f / 640.0f, 1.0f / 360.0f, 1.0f));
        for (int i = 0; i < kObjectCount; ++i) {
            halde::HdRefCountablePtr<AnimObjList> made;
            m_Bank->CreateObject(made, m_Hook, "figure", false);
            AnimObj& obj = *made->GetFirst();
            obj.SetDrawParam(m_Projection);
            obj.m_Position = halde::HdVector3{static_cast<float>(i % 40) * 30.0f - 600.0f, 0.0f, 0.0f};
            obj.m_AnimVariableSet[1].m_Value = static_cast<float>(i);
            obj.SetImage(0, 16.0f, 4.0f, 1.0f, 1.0f, 0, i % 8, halde::HdVector4{0.0f, 0.0f, 0.0f, 0.0f});
            m_List.PushBack(obj);
        }
    }
    ~Frame() { AnimObjEventTable::Install(nullptr); }

    void Draw()
    {
        m_List.SubmitDrawsAll(m_Table);
        m_Table.DrawAll(Renderer::GetInstance().GetDevice());
        m_Table.Clear();
    }

    BenchEventTable m_Events;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("bench/figure");
    halde::HdRefCountablePtr<AnimObjHook> m_Hook = halde::MakeRefCounted<TwoPassHook>();
    SceneShaderMatrixPtr m_Projection = halde::MakeRefCounted<SceneShaderMatrix>();
    DrawOrderTable m_Table;
    AnimObjList m_List;
};

void BM_AnimObjDrawFrame(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) frame.Draw();
}
BENCHMARK(BM_AnimObjDrawFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
