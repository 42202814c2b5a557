/*
 * Tests the encoding module. parse_encoding accepts alias names in any letter case and rejects
 * member names and any other text with an EncodingError that keeps the input. id and member_name
 * map members to the server's identifiers and to distinct names. params::setup_encoding replaces
 * any encoding with UTF-8 and prints a note when the given one was different.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "bootstrap/locale/encoding.h"
#include "bootstrap/params/params.h"
#include "i18n/i18n.h"
#include "log_capture.h"

namespace orvik_bootstrap::encoding {
namespace {

// Case is ignored, but punctuation and spaces are not: "ansi-1251" matches, while "ansi1251" and "
// UTF8" are rejected in the next test.
TEST(ParseEncoding, NamesMatchInAnyLetterCase) {
  struct Case {
    const char* input;
    Encoding expected;
  };
  const Case cases[] = {
      {"UTF8", Encoding::Utf8},
      {"Utf8", Encoding::Utf8},  // the -E default, through the name UTF8
      {"utf-8", Encoding::Utf8},
      {"CP65001", Encoding::Utf8},
      {"iso-8859-5", Encoding::Iso8859_5},
      {"ISO-8859-3", Encoding::Latin3},
      {"iso88599", Encoding::Latin5},
      {"ISO-8859-13", Encoding::Latin7},
      // Table names written in lower case.
      {"ansi-1251", Encoding::Win1251},
      {"ANSI-1251", Encoding::Win1251},
      {"Ansi-1251", Encoding::Win1251},
      {"iso885914", Encoding::Latin8},
      {"ISO885914", Encoding::Latin8},
      {"us-ascii", Encoding::SqlAscii},
      {"5601", Encoding::EucKr},
      {"Shift_JIS", Encoding::Sjis},
      {"sjis_2004", Encoding::ShiftJis2004},
      {"big5-hkscs", Encoding::Big5},
      {"koi8-u", Encoding::Koi8u},
      {"cp1361", Encoding::Johab},
  };
  for (const auto& c : cases) {
    auto r = parse_encoding(c.input);
    ASSERT_TRUE(r.has_value()) << c.input;
    EXPECT_EQ(*r, c.expected) << c.input << " gave " << member_name(*r);
  }
}

TEST(ParseEncoding, MemberNamesAndUnknownTextsAreRejectedAsTyped) {
  testing_support::install_logger_and_catalogs();
  // Member names such as LATIN1 or Win1251 are not aliases in any letter case. The list also holds
  // empty text, padded names, unlisted encodings and a name followed by non-ASCII bytes.
  for (const char* input : {"LATIN1", "Latin1", "latin1", "Win1251", "WIN1251", "SQL_ASCII",
                            "EucJis2004", "MuleInternal", "MULE_INTERNAL", "", "UTF", "UTF-8 ",
                            " UTF8", "UTF-16", "ISO-8859-11", "ansi1251", "utf8\xc3\xa9"}) {
    auto r = parse_encoding(input);
    ASSERT_FALSE(r.has_value()) << input << " gave " << member_name(*r);
    ASSERT_TRUE(r.error().is<error::EncodingError>());
    // The error keeps the text exactly as typed, and the message shows it through the name
    // parameter.
    EXPECT_EQ(r.error().as<error::EncodingError>().description, input);
    EXPECT_EQ(r.error().display(),
              i18n::I18n::i18n("error_params_encoding_unknown", {{"name", std::string(input)}}));
  }
}

TEST(Encoding, IdsAreTheServersAndMemberNamesAreDistinct) {
  // Identifiers the bootstrap script receives.
  struct Case {
    Encoding member;
    int id;
    const char* name;
  };
  const Case cases[] = {
      {Encoding::SqlAscii, 0, "SqlAscii"},   {Encoding::Utf8, 6, "Utf8"},
      {Encoding::MuleInternal, 7, "MuleInternal"}, {Encoding::Latin1, 8, "Latin1"},
      {Encoding::Latin10, 17, "Latin10"},     {Encoding::Win1251, 23, "Win1251"},
      {Encoding::Iso8859_5, 25, "Iso8859_5"}, {Encoding::Win1250, 29, "Win1250"},
      {Encoding::Koi8u, 34, "Koi8u"},         {Encoding::Sjis, 35, "Sjis"},
      {Encoding::ShiftJis2004, 41, "ShiftJis2004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(id(c.member), c.id) << c.name;
    EXPECT_EQ(member_name(c.member), c.name);
  }
  std::set<std::string_view> names;
  // Casting each value from 0 through 41 (ShiftJis2004's id) and collecting the names gives 42
  // entries, so no two of these values share a name.
  for (int i = 0; i <= id(Encoding::ShiftJis2004); ++i) names.insert(member_name(static_cast<Encoding>(i)));
  EXPECT_EQ(names.size(), 42u);
}

TEST(SetupEncoding, AnotherEncodingIsNotedAndReplacedByUtf8) {
  testing_support::install_logger_and_catalogs();
  struct Case {
    Encoding given;
    std::optional<std::string> noted_name;
  };
  const Case cases[] = {
      {Encoding::Utf8, std::nullopt},
      {Encoding::Iso8859_5, "Iso8859_5"},
      {Encoding::Latin1, "Latin1"},
      {Encoding::SqlAscii, "SqlAscii"},
  };
  for (const auto& c : cases) {
    params::Opt opt;
    opt.encoding = c.given;
    // The only output is the note line; UTF-8 prints nothing.
    const std::string out = testing_support::captured_stdout([&] { params::setup_encoding(opt); });
    EXPECT_EQ(opt.encoding, Encoding::Utf8);
    const std::string expected =
        c.noted_name ? i18n::I18n::i18n("error_params_encoding_change", {{"name", *c.noted_name}}) + "\n"
                     : std::string();
    EXPECT_EQ(out, expected) << member_name(c.given);
  }
}

}  // namespace
}  // namespace orvik_bootstrap::encoding
