/*
 * Checks the parser that turns a vertex layout string into vertex elements and a total vertex
 * size. One parameterised test compares the whole element list and the size for valid layouts, the
 * other expects a plain false for malformed ones.
 */
#include "app/scene/DrawMethodDeclaration.h"

#include <ostream>

#include <gtest/gtest.h>

namespace application {
namespace {

struct LayoutCase {
    const char* m_Layout;
    std::vector<halde::HdVertexElement> m_Elements; // {offset, kind, slot, 0}
    std::int32_t m_Size;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << "layout_" << c.m_Layout; }

class VertexLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VertexLayoutTest, PairsBecomeElementsAtTheRunningOffset)
{
    std::vector<halde::HdVertexElement> elements;
    // Starts at a value no layout can have, so the parser must write the size even when it is 0.
    std::int32_t size = -1;
    ASSERT_TRUE(DrawMethodDeclaration::ParseVertexLayout(GetParam().m_Layout, elements, size));
    EXPECT_EQ(elements, GetParam().m_Elements);
    EXPECT_EQ(size, GetParam().m_Size);
}

// In p3n4t2, p3 takes 12 bytes at offset 0, n4 takes 4 bytes at 12 and t2 takes 8 bytes at 16, 24
// in all. The slot is 0 for p, counts up from 2 for n and u together and from 7 for t, so p2u4n4
// puts u4 in slot 2 and n4 in slot 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, VertexLayoutTest,
    ::testing::Values(LayoutCase{"", {}, 0},
                      LayoutCase{"p4t2t2", {{0, 0, 0, 0}, {16, 2, 7, 0}, {24, 2, 8, 0}}, 32},
                      LayoutCase{"p3n4t2", {{0, 1, 0, 0}, {12, 4, 2, 0}, {16, 2, 7, 0}}, 24},
                      LayoutCase{"p2u4n4", {{0, 2, 0, 0}, {8, 5, 2, 0}, {12, 4, 3, 0}}, 16},
                      LayoutCase{"t4t3", {{0, 0, 7, 0}, {16, 1, 8, 0}}, 28},
                      LayoutCase{"t2t2t2t2t2t2t2t2",
                                 {{0, 2, 7, 0}, {8, 2, 8, 0}, {16, 2, 9, 0}, {24, 2, 10, 0}, {32, 2, 11, 0},
                                  {40, 2, 12, 0}, {48, 2, 13, 0}, {56, 2, 14, 0}},
                                 64}));

struct LayoutErrorCase {
    const char* m_Layout;
};
void PrintTo(const LayoutErrorCase& c, std::ostream* out) { *out << "layout_" << c.m_Layout; }

class VertexLayoutErrorTest : public ::testing::TestWithParam<LayoutErrorCase> {};

TEST_P(VertexLayoutErrorTest, IsAFormatError)
{
    std::vector<halde::HdVertexElement> elements;
    std::int32_t size = 0;
    EXPECT_FALSE(DrawMethodDeclaration::ParseVertexLayout(GetParam().m_Layout, elements, size));
}

// Because n and u draw on the same two slots, a third of either kind fails. Letters are
// case-sensitive, and a good start such as p4 does not save a layout with a bad end.
INSTANTIATE_TEST_SUITE_P(Cases, VertexLayoutErrorTest,
                         ::testing::Values(LayoutErrorCase{"p2p2"},               // two positions
                                           LayoutErrorCase{"t2t2t2t2t2t2t2t2t2"}, // nine texture coordinates
                                           LayoutErrorCase{"n4u4n4"},             // three colours
                                           LayoutErrorCase{"p5"}, LayoutErrorCase{"t1"}, LayoutErrorCase{"n3"},
                                           LayoutErrorCase{"u2"}, LayoutErrorCase{"x2"}, LayoutErrorCase{"P4"},
                                           LayoutErrorCase{"p"}, // a letter without digit
                                           LayoutErrorCase{"p4t"}));

} // namespace
} // namespace application
