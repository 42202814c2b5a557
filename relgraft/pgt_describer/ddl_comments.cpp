/*
 * Appends COMMENT ON and SECURITY LABEL statements for a relation and its columns to the caller's
 * target, one per entry in entry order. Both loops filter entries with names_known_object and name
 * each object with append_object. For objsubid 0 it writes kind_word and the name; otherwise it
 * writes COLUMN name.column.
 */
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

// Entries for column numbers the relation does not have are skipped.
bool names_known_object(const TableInfo& table, int32_t objsubid) {
  // objsubid 0 is the relation and 1 to attrs.size() are its columns, so with three columns 4 or
  // -1 is skipped.
  return objsubid >= 0 && static_cast<size_t>(objsubid) <= table.attrs.size();
}

void append_object(std::string& target, const TableInfo& table, int32_t objsubid,
                   std::string_view kind_word, std::string_view qualified_name,
                   const ReservedWords& reserved) {
  if (objsubid == 0) {
    target += kind_word;
    target += ' ';
    target += qualified_name;
    return;
  }
  target += "COLUMN ";
  target += qualified_name;
  target += '.';
  // Column k is taken as attrs[k - 1], so attrs is read in column-number order.
  target += fmt_id(table.attrs[static_cast<size_t>(objsubid) - 1].attname, reserved);
}

}  // namespace

void dump_table_comment_only(const TableInfo& table, const std::vector<CommentEntry>& comments,
                             std::string_view kind_word, std::string_view qualified_name,
                             const ReservedWords& reserved, std::string& target) {
  for (const CommentEntry& entry : comments) {
    if (!names_known_object(table, entry.objsubid)) continue;
    target += "COMMENT ON ";
    append_object(target, table, entry.objsubid, kind_word, qualified_name, reserved);
    target += " IS ";
    // For example, a comment on column a of public.t gives COMMENT ON COLUMN public.t.a IS, then
    // the text quoted by quote_str and a semicolon.
    target += quote_str(entry.description);
    target += ";\n";
  }
}

void dump_table_sec_label_only(const TableInfo& table, const std::vector<SecLabelEntry>& labels,
                               std::string_view kind_word, std::string_view qualified_name,
                               const ReservedWords& reserved, std::string& target) {
  for (const SecLabelEntry& entry : labels) {
    if (!names_known_object(table, entry.objsubid)) continue;
    target += "SECURITY LABEL FOR ";
    target += fmt_id(entry.provider, reserved);
    target += " ON ";
    append_object(target, table, entry.objsubid, kind_word, qualified_name, reserved);
    target += " IS ";
    target += quote_str(entry.label);
    target += ";\n";
  }
}

}  // namespace relgraft::pgt_describer
