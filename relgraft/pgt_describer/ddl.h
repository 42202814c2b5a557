#pragma once

// Builders of the statements of a table script. They read the model only;
// whatever needs a catalog lookup is read by the caller and passed in.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relgraft/pgt_describer/build_error.h"
#include "relgraft/pgt_describer/model.h"

namespace relgraft::pgt_describer {

// One column of the CREATE statement; empty for a column of a typed table that
// its type defines completely.
std::expected<std::string, BuildError> dump_attribute_for_table_schema_only(
    const AttrInfo& column, const TableInfo& table, const CollationMap* collations,
    const ReservedWords& reserved);

// The CREATE statement of a table, materialized view or foreign table, the
// partition's attach statement and the per-column statements that follow.
// kind_word is "TABLE", "MATERIALIZED VIEW" or "FOREIGN TABLE".
std::expected<std::string, BuildError> dump_table_schema_only(
    std::string_view kind_word, const TableInfo& table, const std::vector<ParentEntry>& parents,
    const ReservedWords& reserved, const std::optional<std::string>& srvname,
    const std::optional<std::string>& ftoptions, const CollationMap* collations,
    std::string_view attach_text, std::string_view view_query);

// COMMENT ON statements of a relation and its columns.
void dump_table_comment_only(const TableInfo& table, const std::vector<CommentEntry>& comments,
                             std::string_view kind_word, std::string_view qualified_name,
                             const ReservedWords& reserved, std::string& target);

// SECURITY LABEL statements of a relation and its columns, every provider's.
void dump_table_sec_label_only(const TableInfo& table, const std::vector<SecLabelEntry>& labels,
                               std::string_view kind_word, std::string_view qualified_name,
                               const ReservedWords& reserved, std::string& target);

// CREATE INDEX with its CLUSTER ON, statistics targets and replica identity;
// empty for an index that backs a constraint.
std::string dump_index_info_only(const IndexInfo& index, const TableInfo& table,
                                 const ReservedWords& reserved);

// The ADD CONSTRAINT statement of an index-backed constraint; absent when the
// index's constraint part cannot be written (unknown kind, unknown column).
std::optional<std::string> dump_index_constraint_only(const IndexInfo& index,
                                                      const TableInfo& table,
                                                      const ReservedWords& reserved);

// The ADD CONSTRAINT statement of a foreign key.
std::string dump_foreign_keys_only(const ConstraintInfo& foreign_key, const TableInfo& table,
                                   bool not_valid, const ReservedWords& reserved);

// The ADD CONSTRAINT ... NOT VALID statement of a check constraint that is
// not validated: written after the table, so its rows are not checked again.
std::string dump_check_constraint_only(const ConstraintInfo& check, const TableInfo& table,
                                       const ReservedWords& reserved);

// The trigger's CREATE statement and, when it is not simply enabled, its state.
std::string dump_triggers_only(const TriggerInfo& trigger, const TableInfo& table,
                               const ReservedWords& reserved);

// The ALTER TABLE statement that puts a trigger of the table into a firing
// state ("O" and "t" are written as ENABLE).
std::string dump_trigger_state_only(const TableInfo& table, std::string_view trigger_name,
                                    char tgenabled, const ReservedWords& reserved);

// The state of a partition's copy of its parent's trigger; empty when it is
// the parent trigger's, which ATTACH PARTITION gives the copy.
std::string dump_inherited_trigger_state_only(const InheritedTrigger& trigger,
                                              const TableInfo& partition,
                                              const ReservedWords& reserved);

// The state of an internal trigger of a foreign key of the table; empty when
// the trigger fires in the ordinary way, as a new one does. Its name differs
// after a replay, so a DO block looks it up by key, table and function and
// alters that trigger alone.
std::string dump_foreign_key_trigger_state_only(const ConstraintInfo& foreign_key,
                                                const TableInfo& table,
                                                const ForeignKeyTrigger& trigger,
                                                const ReservedWords& reserved);

// CREATE SEQUENCE (with OWNED BY when an owner is given), or for an identity
// sequence the owner's ALTER COLUMN ... ADD GENERATED statement.
std::expected<std::string, BuildError> dump_sequence_only(const TableInfo& sequence,
                                                          const SequenceInfo& info,
                                                          const TableInfo* owner,
                                                          const ReservedWords& reserved);

}  // namespace relgraft::pgt_describer
