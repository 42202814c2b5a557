/*
 * Tests foreign_key_problem_text, which turns a list of foreign keys, each paired with its owning
 * table, into a message. The message has a count line, a block that drops each key, a boxed
 * reminder, a block that adds each key back as NOT VALID and a block that validates each key.
 * Names are quoted where a reserved word, a capital, a space or a quote needs it, and keys keep
 * the order of the list. A key without a definition fails the whole text.
 */
#include "relgraft/lib/import/verify/foreign_key_message.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "relgraft/pgt_describer/tests/model_builders.h"

namespace relgraft {
namespace {

namespace pgt = pgt_describer;
using pgt::testing::object;
using pgt::testing::relation;

// Names equal to these words, such as "select" and "user" below, come out quoted.
const pgt::ReservedWords kReserved{"select", "table", "order", "user"};

// A constraint of type 'f' with one component in `schema`. condef is its definition text,
// std::nullopt when the reply lacked it.
pgt::ConstraintInfo foreign_key(std::string name, std::optional<std::string> condef, const char* schema = "public") {
  pgt::ConstraintInfo c;
  c.object = object(std::move(name), schema);
  c.object.components = 1;
  c.contype = 'f';
  c.condef = std::move(condef);
  c.conislocal = true;
  c.separate = true;
  return c;
}

// A relation of kind relkind in the given schema; 'p' gives a partitioned table.
pgt::TableInfo owner(std::string name, const char* schema = "public", char relkind = 'r') {
  pgt::TableInfo t = relation(std::move(name), relkind);
  t.object = object(t.object.name, schema);
  return t;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The reminder box between the first block and the second.
const std::string kBox = std::string(84, '-') +
                         "\n---- Here you must run the \"partial_import\" procedure with the same parameters, ----"
                         "\n---- that you used this time." +
                         std::string(51, ' ') + "----\n" + std::string(84, '-');

TEST(ForeignKeyMessage, KeysInListOrderWithQuotedNamesAndThePartitionedForm) {
  const pgt::TableInfo odd = owner("Order Lines", "Sales \"EU\"");
  const pgt::TableInfo parted = owner("user", "public", 'p');
  const pgt::ConstraintInfo first = foreign_key("select", "FOREIGN KEY (a) REFERENCES \"Sales \"\"EU\"\"\".c(id)");
  // The first key's definition has no NOT VALID and this one already ends with it. Both are added
  // back with exactly one NOT VALID.
  const pgt::ConstraintInfo already = foreign_key("Later", "FOREIGN KEY (b) REFERENCES public.c(id) NOT VALID");
  // A key on a partitioned table is added back without ONLY and without NOT VALID, while its drop
  // and validate lines still use ONLY.
  const pgt::ConstraintInfo on_parted = foreign_key("p fk", "FOREIGN KEY (c) REFERENCES public.c(id)");
  const std::vector<InterferingKey> keys{{first, odd}, {already, odd}, {on_parted, parted}};
  auto text = foreign_key_problem_text(keys, kReserved);
  ASSERT_TRUE(text) << text.error().to_string();
  const std::vector<std::string> lines = lines_of(*text);
  // The quotes inside the schema name are doubled within the quoted identifier.
  const std::string odd_name = "\"Sales \"\"EU\"\"\".\"Order Lines\"";
  EXPECT_EQ(lines.at(0), "Input tables list refer to 3 foreign keys, which not import from remote server.");
  // The reminder box stands alone between empty lines, 84 columns wide.
  EXPECT_EQ(lines.at(11), "");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.begin() + 16), lines_of(kBox));
  // The last text line of the box is 29 characters. Padding it with 51 spaces and closing it with
  // the 4-dash border makes 84, the width of the dash lines.
  for (const std::string& line : lines_of(kBox)) EXPECT_EQ(line.size(), 84u) << line;
  EXPECT_EQ(lines.at(16), "");
  const std::vector<std::string> drop(lines.begin() + 7, lines.begin() + 11);
  EXPECT_EQ(drop, (std::vector<std::string>{
                      "  ALTER TABLE IF EXISTS ONLY " + odd_name + " DROP CONSTRAINT IF EXISTS \"select\";",
                      "  ALTER TABLE IF EXISTS ONLY " + odd_name + " DROP CONSTRAINT IF EXISTS \"Later\";",
                      "  ALTER TABLE IF EXISTS ONLY public.\"user\" DROP CONSTRAINT IF EXISTS \"p fk\";",
                      "END;"}));
  const std::vector<std::string> recreate(lines.begin() + 19, lines.begin() + 28);
  EXPECT_EQ(recreate,
            (std::vector<std::string>{
                "  ALTER TABLE ONLY " + odd_name,
                "    ADD CONSTRAINT \"select\" FOREIGN KEY (a) REFERENCES \"Sales \"\"EU\"\"\".c(id) NOT VALID;",
                "",
                "  ALTER TABLE ONLY " + odd_name,
                "    ADD CONSTRAINT \"Later\" FOREIGN KEY (b) REFERENCES public.c(id) NOT VALID;",
                "",
                "  ALTER TABLE public.\"user\"",
                "    ADD CONSTRAINT \"p fk\" FOREIGN KEY (c) REFERENCES public.c(id);",
                "END;"}));
  const std::vector<std::string> validate(lines.begin() + 31, lines.end());
  EXPECT_EQ(validate, (std::vector<std::string>{
                          "  ALTER TABLE IF EXISTS ONLY " + odd_name + " VALIDATE CONSTRAINT \"select\";",
                          "  ALTER TABLE IF EXISTS ONLY " + odd_name + " VALIDATE CONSTRAINT \"Later\";",
                          "  ALTER TABLE IF EXISTS ONLY public.\"user\" VALIDATE CONSTRAINT \"p fk\";",
                          "END;"}));
  // The text ends with a newline after the last END;.
  EXPECT_TRUE(text->ends_with("END;\n"));
}

// The first key is complete, yet the missing condef of the second fails the whole text, and the
// error names that field.
TEST(ForeignKeyMessage, AKeyWithoutItsDefinitionIsAMissingValue) {
  const pgt::TableInfo orders = owner("orders");
  const pgt::ConstraintInfo known = foreign_key("a", "FOREIGN KEY (a) REFERENCES public.c(id)");
  const pgt::ConstraintInfo unknown = foreign_key("b", std::nullopt);
  const std::vector<InterferingKey> keys{{known, orders}, {unknown, orders}};
  auto text = foreign_key_problem_text(keys, kReserved);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), "Missing mandatory value \"condef\" in response");
}

}  // namespace
}  // namespace relgraft
