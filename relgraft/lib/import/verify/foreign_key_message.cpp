/*
 * Builds the refusal text for interfering foreign keys as three BEGIN/END blocks: drop each key,
 * recreate it NOT VALID, then validate it. A boxed reminder between the first and second blocks
 * tells the user to run the import at that point. Keys are written in the order given, which is
 * the same in all three blocks.
 */
#include "relgraft/lib/import/verify/foreign_key_message.h"

#include <string_view>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

// The padding in reminder_box depends on this width staying larger than the last line's text plus
// its closing four dashes.
constexpr std::size_t kBoxWidth = 84;

// Reminds the user, between the blocks, that the import runs there.
std::string reminder_box() {
  const std::string rule(kBoxWidth, '-');
  const std::string_view last = "---- that you used this time.";
  // The last line is padded so its closing "----" ends at the box width. The text is 29
  // characters, so 84 - 29 - 4 gives 51 spaces.
  return "\n" + rule + "\n---- Here you must run the \"partial_import\" procedure with the same parameters, ----\n" +
         std::string(last) + std::string(kBoxWidth - last.size() - 4, ' ') + "----\n" + rule;
}

}  // namespace

std::expected<std::string, Error> foreign_key_problem_text(std::span<const InterferingKey> keys,
                                                           const pgt::ReservedWords& reserved) {
  // Every key is checked before any text is built, so a missing definition yields only the error
  // and no partial message.
  for (const InterferingKey& k : keys)
    if (!k.key.condef) return std::unexpected(Error(errors::MissingValue{"condef"}));

  std::string text = "Input tables list refer to " + std::to_string(keys.size()) +
                     " foreign keys, which not import from remote server."
                     "\nFor guarantee reference integrity you must drop this foreign keys before running"
                     "\npartial import and recreate it when done in an \"not valid\" state, and than try validate."
                     "\nThe scripts below will help you perform the described actions.";

  text += "\n\nBEGIN;\n  -- This code will drop all interfering foreign keys --";
  for (const InterferingKey& k : keys)
    text += "\n  ALTER TABLE IF EXISTS ONLY " + pgt::fmt_qualified_dumpable(k.owner.object, reserved) +
            " DROP CONSTRAINT IF EXISTS " + pgt::fmt_id(k.key.object.name, reserved) + ";";
  text += "\nEND;\n";

  text += reminder_box();

  // The recreate statements come from the dump routine, and the flag passed in chooses between NOT
  // VALID and immediate validation for each owner.
  text += "\n\nBEGIN;\n  -- This code will recreate previously deleted foreign keys in an \"not valid\" state --";
  // A partitioned table takes no NOT VALID key: its key is validated at once.
  for (const InterferingKey& k : keys)
    text += "\n  " + pgt::dump_foreign_keys_only(k.key, k.owner, k.owner.relkind != 'p', reserved);
  text += "END;";

  text += "\n\nBEGIN;\n  -- This code will try validate previously deleted and after recreated foreign keys --";
  for (const InterferingKey& k : keys)
    text += "\n  ALTER TABLE IF EXISTS ONLY " + pgt::fmt_qualified_dumpable(k.owner.object, reserved) +
            " VALIDATE CONSTRAINT " + pgt::fmt_id(k.key.object.name, reserved) + ";";
  text += "\nEND;\n";
  return text;
}

}  // namespace relgraft
