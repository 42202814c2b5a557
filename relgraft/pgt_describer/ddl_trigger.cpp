#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

// The ALTER TABLE word for a trigger's firing state; null when the trigger
// fires in the ordinary way and needs no statement.
const char* enable_word(char tgenabled) {
  switch (tgenabled) {
    case 't':
    case 'O': return nullptr;
    case 'D':
    case 'f': return "DISABLE";
    case 'A': return "ENABLE ALWAYS";
    case 'R': return "ENABLE REPLICA";
    default: return "ENABLE";
  }
}

}  // namespace

std::string dump_triggers_only(const TriggerInfo& trigger, const TableInfo& table,
                               const ReservedWords& reserved) {
  std::string out = trigger.tgdef.value_or("");
  out += ";\n";
  if (const char* word = enable_word(trigger.tgenabled)) {
    out += "\nALTER TABLE ";
    out += fmt_qualified_dumpable(table.object, reserved);
    out += ' ';
    out += word;
    out += " TRIGGER ";
    out += fmt_id(trigger.object.name, reserved);
    out += ";\n";
  }
  return out;
}

}  // namespace relgraft::pgt_describer
