#include "server-bindings/pure/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvikx::pure::encoding::ConversionError;
using orvikx::pure::encoding::convert;
using orvikx::pure::encoding::convert_for_report;
using orvikx::pure::encoding::Step;

// UTF-8 to LATIN1, as a server conversion told not to raise behaves: it stops
// before a character above U+00FF, a sequence that is not UTF-8, or one that
// the piece cuts off. It records every piece it is given.
struct ToLatin1 {
  std::vector<std::string>* pieces;

  Step operator()(std::string_view piece) const {
    pieces->emplace_back(piece);
    Step step;
    std::size_t i = 0;
    while (i < piece.size()) {
      const auto b = static_cast<unsigned char>(piece[i]);
      if (b < 0x80) {
        step.converted += piece[i++];
        continue;
      }
      // As the server measures a UTF-8 character by its first byte.
      const std::size_t length = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (length == 2 && i + 1 < piece.size() && b <= 0xC3) {
        step.converted += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(piece[i + 1]) & 0x3F));
        i += 2;
        continue;
      }
      step.stuck = length;
      break;
    }
    step.consumed = i;
    return step;
  }
};

TEST(EncodingConvert, ConvertsAcrossPiecesThatCutACharacter) {
  std::vector<std::string> pieces;
  // 16-byte pieces: the 'é' at bytes 15 and 16 is cut by the first.
  const std::string text = "abcdefghijklmno\xC3\xA9pqrstuvwxyz \xC3\xBC";
  auto converted = convert(text, ToLatin1{&pieces}, 16);
  ASSERT_TRUE(converted) << converted.error().offset;
  EXPECT_EQ(*converted, "abcdefghijklmno\xE9pqrstuvwxyz \xFC");
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].substr(0, 2), "\xC3\xA9");
}

TEST(EncodingConvert, StopsAtTheFirstCharacterWithoutAForm) {
  struct Case {
    std::string text;
    std::size_t piece;
    std::size_t offset;
    std::string sequence;
  };
  const std::vector<Case> cases = {
      {"caf\xD0\x96 e", 64, 3, "\xD0\x96"},
      // Past a cut piece: found in the piece that starts at it.
      {std::string(20, 'x') + "\xE2\x82\xAC" + "y", 16, 20, "\xE2\x82\xAC"},
      // Cut off by the end of the whole text: never taken for a cut piece.
      {"ab\xC3", 16, 2, "\xC3"},
      {"\xFF", 16, 0, "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> pieces;
    auto converted = convert(c.text, ToLatin1{&pieces}, c.piece);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().offset, c.offset);
    EXPECT_EQ(converted.error().sequence, c.sequence);
    EXPECT_LE(pieces.size(), 3u);
  }
}

TEST(EncodingConvert, ReportsWriteWhatHasNoFormAndGoOn) {
  std::vector<std::string> pieces;
  const ToLatin1 step{&pieces};
  EXPECT_EQ(convert_for_report("caf\xC3\xA9 \xD0\x96\xD0\xB8 \xF0\x9F\x98\x80 \xFF! \xE2(\xA1x", step, 16),
            "caf\xE9 <U+0416><U+0438> <U+01F600> <0xff>! <0xe2>(<0xa1>x");
  EXPECT_EQ(convert_for_report("", step, 16), "");
  EXPECT_EQ(convert_for_report("plain", step, 16), "plain");
}

// A text in the target's own encoding, as a translated message of the C
// library or libpq is, goes out as it is, with UTF-8 around it converted.
TEST(EncodingConvert, ReportsKeepBytesThatAreTheTargetsCharacters) {
  std::vector<std::string> pieces;
  const ToLatin1 step{&pieces};
  const auto latin1 = [](std::string_view bytes) -> std::size_t { return bytes.empty() ? 0 : 1; };
  EXPECT_EQ(convert_for_report("Socket \xBB/d\xC3\xAFr\xAB ung\xFCltig \xD0\x96", step, 16, latin1),
            "Socket \xBB/d\xEFr\xAB ung\xFCltig <U+0416>");
  const auto none = [](std::string_view) -> std::size_t { return 0; };
  EXPECT_EQ(convert_for_report("ung\xFCltig", step, 16, none), "ung<0xfc>ltig");
}

TEST(EncodingConvert, ErrorsUseTheServersWording) {
  using Kind = ConversionError::Kind;
  EXPECT_EQ((ConversionError{Kind::Untranslatable, "UTF8", "LATIN1", "0xd0 0x96"}).to_string(),
            "character with byte sequence 0xd0 0x96 in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\"");
  EXPECT_EQ((ConversionError{Kind::Invalid, "SQL_ASCII", "UTF8", "0xe9"}).to_string(),
            "invalid byte sequence for encoding \"UTF8\": 0xe9");
  EXPECT_EQ((ConversionError{Kind::NoConversion, "MULE_INTERNAL", "UTF8", ""}).to_string(),
            "default conversion function for encoding \"MULE_INTERNAL\" to \"UTF8\" does not exist");
  EXPECT_EQ(orvikx::pure::encoding::byte_sequence("\xD0\x96"), "0xd0 0x96");
}

}  // namespace
