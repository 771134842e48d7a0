/*
 * Sends the math types through Boost's binary, text and XML archives and checks both the values
 * and the written form. Save and Load take the archive pair as a type, so the typed tests run once
 * for each kind. The OddMatrix types write matrices with other row or column counts, which are
 * then loaded as an HdMatrix4 to see how its reader treats them. The tests at the end look into
 * the XML tags and the raw binary bytes.
 */
#include "halde/HdMathArchive.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <gtest/gtest.h>

// Stand-ins with the matrix's archive shape but other array extents, to
// write counts that a real matrix never writes.
namespace tarn_archive_test {
// Shares the plain traits and the nesting of the real matrix, so that the element counts are what
// differs in the archive.
template <int Rows, int Columns>
struct OddMatrixImpl : halde::HdArchivePlainTraits<OddMatrixImpl<Rows, Columns>> {
    float m[Rows][Columns] = {};
};
template <int Rows, int Columns>
struct OddMatrix : halde::HdArchivePlainTraits<OddMatrix<Rows, Columns>> {
    OddMatrixImpl<Rows, Columns> m_Impl;
};
} // namespace tarn_archive_test

namespace boost::serialization {
// The names "m" and "m_Impl" must match those of the real matrix. The XML reader compares tag
// names, and would otherwise stop on a mismatch before the count is tested.
template <class Archive, int Rows, int Columns>
void serialize(Archive& archive, tarn_archive_test::OddMatrixImpl<Rows, Columns>& impl, const unsigned int)
{
    archive& make_nvp("m", impl.m);
}
template <class Archive, int Rows, int Columns>
void serialize(Archive& archive, tarn_archive_test::OddMatrix<Rows, Columns>& matrix, const unsigned int)
{
    archive& make_nvp("m_Impl", matrix.m_Impl);
}
} // namespace boost::serialization

namespace halde {
namespace {

struct Binary {
    using Out = boost::archive::binary_oarchive;
    using In = boost::archive::binary_iarchive;
};
struct Text {
    using Out = boost::archive::text_oarchive;
    using In = boost::archive::text_iarchive;
};
struct Xml {
    using Out = boost::archive::xml_oarchive;
    using In = boost::archive::xml_iarchive;
};

template <class Kind, class T>
std::string Save(const T& value)
{
    std::ostringstream stream;
    {
        // The inner scope ends the archive before the string is read, because the XML archive
        // writes its closing root tag in its destructor. XML archives also need the name given
        // with the value.
        typename Kind::Out archive(stream);
        archive << boost::serialization::make_nvp("value", value);
    }
    return stream.str();
}

// The value passed in is what the archive loads over, so a caller can preset it and see which
// parts a load leaves alone. T is deduced from that argument, which is why callers pass an empty
// object instead of using the default.
template <class Kind, class T>
T Load(const std::string& bytes, T value = T())
{
    std::istringstream stream(bytes);
    typename Kind::In archive(stream);
    archive >> boost::serialization::make_nvp("value", value);
    return value;
}

// Bit patterns, so that negative zeros and NaN payloads count.
template <class T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

HdMatrix4 MakeAwkwardMatrix()
{
    HdMatrix4 matrix;
    // Values that a text form easily loses: negative zeros in the first and last element, the
    // subnormals 1e-38f and -1e-45f, one close to the float maximum, and fractions without an
    // exact decimal form. They fill row by row: index 6, the 0.1f, goes to row 1, column 2.
    const float values[16] = {-0.0f, 1.5f, -2.25f, 1e-38f, 3.4e38f, -1e-45f, 0.1f, 1.0f / 3.0f,
                              7.0f,  8.0f, 9.0f,   10.0f,  11.0f,   12.0f,   13.0f, -0.0f};
    for (int index = 0; index < 16; ++index) matrix(index / 4, index % 4) = values[index];
    return matrix;
}

template <class Kind>
class HdMathArchiveTest : public ::testing::Test {};
using ArchiveKinds = ::testing::Types<Binary, Text, Xml>;
TYPED_TEST_SUITE(HdMathArchiveTest, ArchiveKinds);

TYPED_TEST(HdMathArchiveTest, EveryTypeComesBackBitForBit)
{
    const HdVector3 vector3(1.25f, -0.0f, 3.0e-7f);
    const HdVector4 vector4(-1.0f, 2.0f, -0.0f, 4.5e20f);
    const HdPoint3 point(0.1f, 0.2f, -0.3f);
    const HdMatrix4 matrix = MakeAwkwardMatrix();
    EXPECT_TRUE(SameBits(Load<TypeParam>(Save<TypeParam>(vector3), HdVector3()), vector3));
    EXPECT_TRUE(SameBits(Load<TypeParam>(Save<TypeParam>(vector4), HdVector4()), vector4));
    EXPECT_TRUE(SameBits(Load<TypeParam>(Save<TypeParam>(point), HdPoint3()), point));
    EXPECT_TRUE(SameBits(Load<TypeParam>(Save<TypeParam>(matrix), HdMatrix4()), matrix));
}

TYPED_TEST(HdMathArchiveTest, SavingTwiceGivesTheSameBytes)
{
    const HdMatrix4 matrix = MakeAwkwardMatrix();
    const std::string first = Save<TypeParam>(matrix);
    // The second save is made from the loaded copy, so a value changed on the way in would also
    // show here.
    EXPECT_EQ(Save<TypeParam>(Load<TypeParam>(first, HdMatrix4())), first);
}

TYPED_TEST(HdMathArchiveTest, AMatrixCountAboveFourFailsToLoad)
{
    // More rows than a matrix has, and more elements in a row.
    const std::string tooManyRows = Save<TypeParam>(tarn_archive_test::OddMatrix<5, 4>());
    // The first input has a row count of 5, the second a count of 5 inside its first row, so both
    // levels of the array are tested.
    const std::string tooManyColumns = Save<TypeParam>(tarn_archive_test::OddMatrix<4, 5>());
    for (const std::string& bytes : {tooManyRows, tooManyColumns}) {
        try {
            Load<TypeParam>(bytes, HdMatrix4());
            ADD_FAILURE() << "loaded a count above 4";
        } catch (const boost::archive::archive_exception& error) {
            EXPECT_EQ(error.code, boost::archive::archive_exception::array_size_too_short);
        }
    }
}

TYPED_TEST(HdMathArchiveTest, ASmallerCountLoadsOnlyThatManyAndLeavesTheRest)
{
    tarn_archive_test::OddMatrix<3, 4> threeRows;
    tarn_archive_test::OddMatrix<4, 2> twoColumns;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The conditions keep the indices inside the smaller arrays, which have no row 3 and
            // no columns 2 and 3.
            if (row < 3) threeRows.m_Impl.m[row][column] = -1.0f;
            if (column < 2) twoColumns.m_Impl.m[row][column] = -2.0f;
        }
    }
    // The load starts from the identity, so untouched elements can be recognised. With three rows,
    // element (2, 2) becomes -1 while (3, 3) stays 1; with two columns, (0, 1) becomes -2 while
    // (2, 2) stays 1.
    const HdMatrix4 loadedRows = Load<TypeParam>(Save<TypeParam>(threeRows), HdMatrix4::Identity());
    const HdMatrix4 loadedColumns = Load<TypeParam>(Save<TypeParam>(twoColumns), HdMatrix4::Identity());
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const float identity = row == column ? 1.0f : 0.0f;
            EXPECT_EQ(loadedRows(row, column), row < 3 ? -1.0f : identity);
            EXPECT_EQ(loadedColumns(row, column), column < 2 ? -2.0f : identity);
        }
    }
}

TEST(HdMathArchiveFormTest, XmlNamesEveryItemAndNestsAPointThreeLevels)
{
    const std::string xml = Save<Xml>(HdPoint3(1.0f, 2.0f, 3.0f));
    // Each search starts at the previous hit, which proves the order of the tags as well as their
    // presence. A miss gives npos, and a search from npos misses too, so it carries through to the
    // later results.
    const std::size_t vec = xml.find("<m_Vec");
    const std::size_t impl = xml.find("<m_Impl", vec);
    const std::size_t x = xml.find("<x>", impl);
    const std::size_t closeImpl = xml.find("</m_Impl>", x);
    const std::size_t closeVec = xml.find("</m_Vec>", closeImpl);
    ASSERT_NE(vec, std::string::npos) << xml;
    ASSERT_NE(impl, std::string::npos) << xml;
    ASSERT_NE(x, std::string::npos) << xml;
    EXPECT_NE(xml.find("<y>", x), std::string::npos);
    EXPECT_NE(xml.find("<z>", x), std::string::npos);
    EXPECT_NE(closeImpl, std::string::npos);
    EXPECT_NE(closeVec, std::string::npos);

    const std::string matrix = Save<Xml>(HdMatrix4::Identity());
    EXPECT_NE(matrix.find("<m>"), std::string::npos) << matrix;
    EXPECT_NE(matrix.find("<count>4</count>"), std::string::npos) << matrix;
    EXPECT_NE(matrix.find("<item>"), std::string::npos) << matrix;
}

TEST(HdMathArchiveFormTest, BinaryVectorFloatsAreRawBytesWithoutCounts)
{
    // Each archive adds the same header and class information; the floats
    // themselves take 4 bytes each.
    const std::size_t empty = Save<Binary>(platform::Vector3Impl()).size() - 12;
    const std::size_t vector4 = Save<Binary>(platform::Vector4Impl()).size();
    // Four floats take 16 bytes beyond the shared overhead; an element count would make the
    // difference larger.
    EXPECT_EQ(vector4, empty + 16);

    const std::string bytes = Save<Binary>(platform::Vector3Impl{1.0f, -0.0f, 2.0f});
    const std::string tail = bytes.substr(bytes.size() - 12);
    const float expected[3] = {1.0f, -0.0f, 2.0f};
    // Comparing bytes tells -0.0f from 0.0f, which == would not.
    EXPECT_EQ(std::memcmp(tail.data(), expected, 12), 0);
}

TEST(HdMathArchiveFormTest, BinaryMatrixRowsFollowTheirCountsAsSixteenRawBytes)
{
    const HdMatrix4 matrix = MakeAwkwardMatrix();
    const std::string bytes = Save<Binary>(matrix);
    // The last row: its four floats end the archive, preceded by its count.
    const std::string lastRow = bytes.substr(bytes.size() - 16);
    EXPECT_EQ(std::memcmp(lastRow.data(), &matrix.m_Impl.m[3][0], 16), 0);
    // The count is an 8-byte integer directly before the row's 16 bytes, so it starts 24 bytes
    // from the end. It is copied out because that position need not be aligned for a 64-bit read.
    std::uint64_t count = 0;
    std::memcpy(&count, bytes.data() + bytes.size() - 16 - sizeof(count), sizeof(count));
    EXPECT_EQ(count, 4u);
}

} // namespace
} // namespace halde
