/*
 * Writes trigger DDL: the server's CREATE TRIGGER text, and an ALTER TABLE ENABLE or DISABLE
 * statement when the trigger's firing state differs from that of a newly created trigger. A
 * partition's copy of a parent trigger gets a state statement only when its state differs from the
 * parent's. A foreign key's internal trigger cannot be named in advance, so its state is set by a
 * DO block that looks up the trigger name at replay time.
 */
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

// The state a newly created trigger has.
bool fires_on_origin(char tgenabled) { return tgenabled == 'O' || tgenabled == 't'; }

// The ALTER TABLE word that puts a trigger into a firing state.
const char* state_word(char tgenabled) {
  switch (tgenabled) {
    case 'D':
    case 'f': return "DISABLE";
    case 'A': return "ENABLE ALWAYS";
    case 'R': return "ENABLE REPLICA";
    default: return "ENABLE";
  }
}

// A dollar quote whose tag the body does not hold, so that no name in the
// body can end the quote early.
std::string dollar_quote(const std::string& body) {
  for (size_t i = 0;; ++i) {
    const std::string tag = i == 0 ? "$$" : "$do" + std::to_string(i) + "$";
    // The tag is used only if its first occurrence in body+tag is the appended one, so it never
    // appears in the body or overlaps its end. A body holding "$$" moves on to "$do1$".
    if ((body + tag).find(tag) == body.size()) return tag + body + tag;
  }
}

}  // namespace

std::string dump_trigger_state_only(const TableInfo& table, std::string_view trigger_name,
                                    char tgenabled, const ReservedWords& reserved) {
  std::string out = "\nALTER TABLE ";
  out += fmt_qualified_dumpable(table.object, reserved);
  out += ' ';
  out += state_word(tgenabled);
  out += " TRIGGER ";
  out += fmt_id(trigger_name, reserved);
  out += ";\n";
  return out;
}

std::string dump_triggers_only(const TriggerInfo& trigger, const TableInfo& table,
                               const ReservedWords& reserved) {
  std::string out = trigger.tgdef.value_or("");
  out += ";\n";
  // Origin-enabled triggers are the creation default and need no statement.
  if (!fires_on_origin(trigger.tgenabled))
    out += dump_trigger_state_only(table, trigger.object.name, trigger.tgenabled, reserved);
  return out;
}

std::string dump_inherited_trigger_state_only(const InheritedTrigger& trigger,
                                              const TableInfo& partition,
                                              const ReservedWords& reserved) {
  // ATTACH PARTITION copies the parent's state, so equal states need nothing.
  if (trigger.tgenabled == trigger.parent_tgenabled) return std::string();
  return dump_trigger_state_only(partition, trigger.tgname, trigger.tgenabled, reserved);
}

std::string dump_foreign_key_trigger_state_only(const ConstraintInfo& foreign_key,
                                                const TableInfo& table,
                                                const ForeignKeyTrigger& trigger,
                                                const ReservedWords& reserved) {
  if (fires_on_origin(trigger.tgenabled)) return std::string();
  const std::string on = fmt_qualified_dumpable(trigger.relnamespace, trigger.relname, reserved);
  const std::string function =
      fmt_qualified_dumpable(trigger.funcnamespace, trigger.funcname, reserved);
  const std::string command = std::string("ALTER TABLE %s ") + state_word(trigger.tgenabled) +
                              " TRIGGER %I";
  // The trigger is found through its key's table and name, its own table and its function, since
  // its name is not known in advance.
  const std::string body =
      "\nBEGIN\n"
      "    EXECUTE pg_catalog.format(" + quote_str(command) + ", " + quote_str(on) + ",\n"
      "        (SELECT t.tgname\n"
      "         FROM pg_catalog.pg_trigger t\n"
      "         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint\n"
      "         WHERE c.conrelid = " + quote_str(fmt_qualified_dumpable(table.object, reserved)) +
      "::pg_catalog.regclass\n"
      "         AND c.conname = " + quote_str(foreign_key.object.name) + "\n"
      "         AND t.tgrelid = " + quote_str(on) + "::pg_catalog.regclass\n"
      "         AND t.tgfoid = " + quote_str(function) + "::pg_catalog.regproc));\n"
      "END\n";
  return "\nDO " + dollar_quote(body) + ";\n";
}

}  // namespace relgraft::pgt_describer
