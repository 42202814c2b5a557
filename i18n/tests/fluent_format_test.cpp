// The Fluent rules that show in formatted messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/tests/registry_fixture.h"

namespace i18n {
namespace {

using testing::format_one;

const std::string FSI = "\u2068";
const std::string PDI = "\u2069";

struct FormatCase {
  const char* name;
  std::string catalog;
  Args args;
  std::string expected;
};

// Failure reports name the case rather than dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FluentFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FluentFormat, GivesTheText) {
  const FormatCase& c = GetParam();
  std::vector<std::string> errors;
  EXPECT_EQ(format_one(c.catalog, c.args, &errors), c.expected);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FluentFormat,
    ::testing::Values(
        // Lines are joined with "\n" and lose the indentation they share.
        FormatCase{"Dedent", "k = first\n    second\n      third\n", {}, "first\nsecond\n  third"},
        FormatCase{"BlockValue", "k =\n    first\n        second\n", {}, "first\n    second"},
        FormatCase{"BlankLineInside", "k = a\n\n    b\n", {}, "a\n\nb"},
        FormatCase{"CrLf", "k = a\r\n    b\r\n", {}, "a\nb"},
        FormatCase{"PlaceableAtLineStart", "k = a\n{$x}\n", {{"x", "v"}}, "a\n" + FSI + "v" + PDI},
        // Only the blanks that end the value go.
        FormatCase{"TrailingBlank", "k = Creating subdirectories ... \n", {}, "Creating subdirectories ..."},
        FormatCase{"TrailingBlankLines", "k = a\n    b   \n\n\n", {}, "a\nb"},
        FormatCase{"InnerBlanksKept", "k = a  b  \n    c\n", {}, "a  b  \nc"},
        FormatCase{"TrailingBlankAfterPlaceable", "k = {$x}   \n", {{"x", "v"}}, "v"},
        // Isolation marks only where the value has several elements.
        FormatCase{"SinglePlaceable", "k = {$x}\n", {{"x", "v"}}, "v"},
        FormatCase{"SinglePlaceableBlanksInside", "k = {  $x\n }\n", {{"x", "v"}}, "v"},
        FormatCase{"TwoPlaceables", "k = {$x}{$y}\n", {{"x", "v"}, {"y", "w"}},
                   FSI + "v" + PDI + FSI + "w" + PDI},
        FormatCase{"NumberArgument", "k = in range {$min} to {$max}\n", {{"min", 1u}, {"max", 1024u}},
                   "in range " + FSI + "1" + PDI + " to " + FSI + "1024" + PDI},
        FormatCase{"NumberAlone", "k = {$n}\n", {{"n", 18446744073709551615u}}, "18446744073709551615"},
        FormatCase{"ArgumentTextUntouched", "k = \"{$p}\"\n", {{"p", "{$q} \\ \u2069"}},
                   "\"" + FSI + "{$q} \\ \u2069" + PDI + "\""},
        // String literals are never isolated.
        FormatCase{"LiteralThenText", "k = {\"#\"} Do not edit\n", {}, "# Do not edit"},
        FormatCase{"LiteralAlone", "k = {\"#\"}\n", {}, "#"},
        FormatCase{"LiteralLines", "k =\n    {\"#\"} one\n    {\"#\"} two {$x}\n", {{"x", "v"}},
                   "# one\n# two " + FSI + "v" + PDI},
        FormatCase{"LiteralEscapes", "k = {\"\\u0041\\U01F600\\\\\\\"\"}\n", {}, "A\U0001F600\\\""},
        FormatCase{"BackslashInText", "k = C:\\dir\\n\n", {}, "C:\\dir\\n"},
        FormatCase{"CommentsAndBlankLines", "# c\n## group\n\n   \nk = v\n### end\n#\n", {}, "v"},
        FormatCase{"UnusedArgumentsIgnored", "k = plain\n", {{"x", "v"}}, "plain"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FluentFormat, MissingArgumentIsWrittenAsSourceAndReported) {
  std::vector<std::string> errors;
  EXPECT_EQ(format_one("k = range {$min} to {$max}\n", {{"min", 1u}}, &errors),
            "range " + FSI + "1" + PDI + " to " + FSI + "{$max}" + PDI);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error formatting string, language: en, string_id: k, errors: [UnknownVariable(\"max\")]");

  // Several missing arguments: one line listing them all; a lone one gets no marks.
  EXPECT_EQ(format_one("k = {$a}{$b}\n", {}, &errors), FSI + "{$a}" + PDI + FSI + "{$b}" + PDI);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "Error formatting string, language: en, string_id: k, errors: [UnknownVariable(\"a\"), "
            "UnknownVariable(\"b\")]");
  EXPECT_EQ(format_one("k = {$a}\n", {}, &errors), "{$a}");
  EXPECT_EQ(errors.size(), 1u);
}

struct ParseErrorCase {
  const char* name;
  std::string catalog;
  std::string description;
};

void PrintTo(const ParseErrorCase& c, std::ostream* os) { *os << c.name; }

class FluentParseError : public ::testing::TestWithParam<ParseErrorCase> {};

// A catalog with any syntax error registers nothing and names every fault.
TEST_P(FluentParseError, IsReportedWithItsPlace) {
  const ParseErrorCase& c = GetParam();
  testing::Registry registry;
  auto added = registry.resources.add_resource("en", c.catalog);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), errors::I18NError::Kind::Parse);
  EXPECT_EQ(added.error().display(), c.description);
  EXPECT_TRUE(registry.resources.languages().empty());
  EXPECT_EQ(registry.resources.i18n("ok"), ": {ok}");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FluentParseError,
    ::testing::Values(
        ParseErrorCase{"MissingEquals", "ok = fine\nk v\n", "Parse error ExpectedToken('=') in (12, 13)"},
        ParseErrorCase{"NoValue", "ok = fine\nk =   \n", "Parse error ExpectedMessageField { entry_id: \"k\" } in (10, 16)"},
        ParseErrorCase{"ClosingBrace", "k = a } b\nok = fine\n", "Parse error UnbalancedClosingBrace in (6, 7)"},
        ParseErrorCase{"EmptyVariable", "k = {$}\n", "Parse error ExpectedIdentifier in (6, 7)"},
        ParseErrorCase{"EmptyPlaceable", "k = { }\n", "Parse error ExpectedInlineExpression in (6, 7)"},
        ParseErrorCase{"UnclosedPlaceable", "k = {$x y\n", "Parse error ExpectedToken('}') in (8, 9)"},
        ParseErrorCase{"UnterminatedLiteral", "k = {\"#}\n", "Parse error UnterminatedStringLiteral in (8, 9)"},
        ParseErrorCase{"UnknownEscape", "k = {\"\\q\"}\n", "Parse error UnknownEscapeSequence(\"\\q\") in (6, 8)"},
        ParseErrorCase{"ShortUnicodeEscape", "k = {\"\\u12\"}\n",
                       "Parse error InvalidUnicodeEscapeSequence(\"\\u12\") in (6, 10)"},
        ParseErrorCase{"IndentedKey", "  k = v\n", "Parse error ExpectedEntry in (0, 1)"},
        ParseErrorCase{"CommentWithoutBlank", "#note\nok = fine\n", "Parse error ExpectedToken(' ') in (1, 2)"},
        ParseErrorCase{"Term", "-brand = Orvik\n", "Parse error Unsupported(\"terms\") in (0, 1)"},
        ParseErrorCase{"Attribute", "k = v\n    .title = t\n", "Parse error Unsupported(\"attributes\") in (10, 11)"},
        ParseErrorCase{"MessageReference", "k = {other}\n", "Parse error Unsupported(\"message references\") in (5, 6)"},
        ParseErrorCase{"Selector", "k = {$n ->\n *[other] x\n}\n",
                       "Parse error Unsupported(\"select expressions\") in (8, 9)"},
        // Every faulty entry is reported, in order, with no separator.
        ParseErrorCase{"SeveralErrors", "a b\nok = fine\nc d\n",
                       "Parse error ExpectedToken('=') in (2, 3)Parse error ExpectedToken('=') in (16, 17)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace i18n
