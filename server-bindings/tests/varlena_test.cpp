/*
 * Tests Varlena::try_from on hand-built buffers with a 4-byte header, a 1-byte header, a
 * compressed header and a null pointer. It also checks the display and debug texts of each
 * varlenas Error alternative.
 */
#include "server-bindings/pure/varlenas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using orvikx::pure::varlenas::Error;
using orvikx::pure::varlenas::Varlena;
namespace errors = orvikx::pure::varlenas::errors;

std::string payload(const Varlena& v) {
  auto d = v.data();
  // data() already excludes the header, so the string is just the payload.
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

TEST(VarlenaTest, FourByteHeader) {
  std::vector<std::uint8_t> buf(4 + 5);
  // The 4-byte header stores the total size, header included, shifted left by 2, with the low two
  // bits zero: 9 << 2 = 36, copied in native byte order.
  std::uint32_t header = static_cast<std::uint32_t>(buf.size()) << 2;
  std::memcpy(buf.data(), &header, 4);
  std::memcpy(buf.data() + 4, "hello", 5);
  auto v = Varlena::try_from(buf.data());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), Varlena::Kind::FourByte);
  EXPECT_EQ(payload(*v), "hello");
}

TEST(VarlenaTest, OneByteHeader) {
  // The 1-byte header stores the total length, header included, shifted left by 1 with the low bit
  // set: (4 << 1) | 1 = 9, leaving 3 payload bytes.
  std::uint8_t buf[] = {static_cast<std::uint8_t>((1 + 3) << 1 | 1), 'a', 'b', 'c'};
  auto v = Varlena::try_from(buf);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), Varlena::Kind::OneByte);
  EXPECT_EQ(payload(*v), "abc");
}

TEST(VarlenaTest, CompressedInlineAndNullAreRefused) {
  // With the low bit clear and the next bit set, the value is refused as InvalidVarlenaType rather
  // than read as plain.
  std::uint8_t compressed[] = {0x02, 0, 0, 0};
  auto v = Varlena::try_from(compressed);
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().is<errors::InvalidVarlenaType>());
  auto n = Varlena::try_from(nullptr);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is<errors::NullPointer>());
}

TEST(VarlenaTest, ErrorTexts) {
  struct Case {
    Error error;
    std::string display;
    std::string debug;
  };
  // The first case uses kMaxVarlenaSize (0x3FFFFFFF = 1073741823) as the limit and one more as the
  // size.
  Case cases[] = {
      {errors::SizeExceedsAcceptable{1073741824, 1073741823},
       "The specified size of varlena('1073741824') is greater than the allowed size('1073741823').",
       "SizeExceedsAcceptable { specified_size: 1073741824, max_size: 1073741823 }"},
      {errors::NullPointer{}, "NULL pointer was passed to the function.", "NullPointer"},
      {errors::MemoryAllocationError{}, "Failed to allocate memory for varlena.", "MemoryAllocationError"},
      {errors::InvalidVarlenaType{}, "Invalid varlena type.", "InvalidVarlenaType"},
      {errors::InvalidLayout{3, 5}, "Unable to create layout with size 3, align 5",
       "InvalidLayout { size: 3, align: 5 }"},
      {errors::InvalidEncodingName{"koi9"}, "Invalid encoding name of koi9",
       "InvalidEncodingName { encoding_name: \"koi9\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
