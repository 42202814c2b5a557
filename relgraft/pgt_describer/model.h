#pragma once

// The in-memory description of one relation, as read from the system catalogs.
// Both catalog readers (in-server and over a client connection) fill these
// types, so a definition read on one side can be compared with the other.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace relgraft::pgt_describer {

// Bits of DumpableObject::components: which parts of an object are emitted.
inline constexpr uint32_t kComponentsAll = 0xFFFF;
inline constexpr uint32_t kComponentComment = 0x0004;
inline constexpr uint32_t kComponentSecLabel = 0x0008;
inline constexpr uint32_t kComponentAcl = 0x0010;

// A schema name shared by a relation and its constraints, indexes and triggers;
// null when the schema lookup gave nothing.
using SharedNamespace = std::shared_ptr<const std::string>;

struct DumpableObject {
  std::string name;
  SharedNamespace namespace_name;
  uint32_t tableoid = 0;
  uint32_t oid = 0;
  uint32_t components = 0;
};

struct AttrInfo {
  std::optional<std::string> adsrc;
  std::string attname;
  std::string atttypname;
  std::string attoptions;
  std::string attfdwoptions;
  std::string attmissingval;
  int32_t atttypmod = 0;
  int32_t attstattarget = 0;
  uint32_t attcollation = 0;
  char attstorage = 0;
  char typstorage = ' ';
  char attidentity = 0;
  char attgenerated = 0;
  char attalign = 0;
  int16_t attlen = 0;
  bool attbyval = false;
  bool attisdropped = false;
  bool attislocal = false;
  bool attnotnull = false;
  bool inherited_not_null = false;
  // Some parent has a generated column of the same name: INHERITS gives the
  // column that parent's expression, and the child may not repeat it.
  bool inherited_generated = false;
  bool default_is_separate = false;

  // Compares what makes two columns the same column of a definition. Of two
  // dropped columns only the layout that stored rows still give them counts:
  // length, passing by value and alignment.
  friend bool operator==(const AttrInfo& a, const AttrInfo& b);
};

struct ConstraintInfo {
  DumpableObject object;
  std::optional<std::string> condef;
  uint32_t confrelid = 0;
  char contype = 0;
  bool conislocal = false;
  // Not written inside the CREATE statement of its table.
  bool separate = false;
};

// A foreign key touching one of a list of tables: owned by a listed table
// (is_cross) or by a table outside the list that references a listed one.
struct TableListForeignKey {
  uint32_t conrelid = 0;  // the owning table
  ConstraintInfo key;
  bool is_cross = false;
  // The top-level key that `key` belongs to through partitions, `key` itself
  // when it has no parent, and its table: what a user drops and recreates.
  uint32_t root_conrelid = 0;
  ConstraintInfo root;
};

// The constraint that an index backs (primary key, unique or exclusion).
struct IndexConstraint {
  ConstraintInfo info;
  bool condeferrable = false;
  bool condeferred = false;
};

struct IndexInfo {
  DumpableObject object;
  std::string indexdef;
  int16_t indnkeyatts = 0;
  int16_t indnatts = 0;
  std::string tablespace;
  std::optional<std::vector<std::string>> indreloptions;
  std::optional<std::vector<int16_t>> indstatcols;
  std::optional<std::vector<int32_t>> indstatvals;
  std::vector<int16_t> indkey;
  bool indisclustered = false;
  bool indisreplident = false;
  std::optional<uint32_t> parentidx;
  std::optional<IndexConstraint> constraint;
};

struct TriggerInfo {
  DumpableObject object;
  std::optional<std::string> tgdef;
  char tgenabled = 0;
};

// A partition's copy of its parent's trigger: ATTACH PARTITION creates it in
// the state of the parent's trigger, while the partition may have its own.
struct InheritedTrigger {
  std::string tgname;
  char tgenabled = 0;
  char parent_tgenabled = 0;
};

// An internal trigger of a foreign key, on the referencing or the referenced
// table. Its name carries its own OID, so a replay finds it by its key, its
// table and its function instead.
struct ForeignKeyTrigger {
  std::optional<std::string> relnamespace;
  std::string relname;
  std::optional<std::string> funcnamespace;
  std::string funcname;
  char tgenabled = 0;
};

struct SequenceInfo {
  std::string seqtype;
  int64_t start = 0;
  int64_t increment = 0;
  int64_t max = 0;
  int64_t min = 0;
  int64_t cache = 0;
  bool cycle = false;
  int64_t default_min = 0;
  int64_t default_max = 0;
};

struct TableInfo {
  DumpableObject object;
  std::optional<std::vector<std::string>> relacl;
  std::optional<std::vector<std::string>> rrelacl;
  char relkind = 0;
  std::string rolname;
  int16_t relchecks = 0;
  bool relhastriggers = false;
  bool relhasindex = false;
  bool relhasrules = false;
  bool relhasoids = false;
  bool relrowsecurity = false;
  bool relforcerowsecurity = false;
  int64_t relfrozenxid = 0;
  int64_t relminmxid = 0;
  uint32_t toid = 0;
  int64_t tfrozenxid = 0;
  int64_t tminmxid = 0;
  char relpersistence = 0;
  bool relispopulated = false;
  char relreplident = 0;
  int32_t relpages = 0;
  std::optional<std::string> amname;
  std::optional<std::string> reloftype;
  uint32_t owning_tab = 0;
  int32_t owning_col = 0;
  std::string reltablespace;
  std::optional<std::vector<std::string>> reloptions;
  std::optional<std::string> checkoption;
  std::optional<std::vector<std::string>> toast_reloptions;
  bool is_identity_sequence = false;
  std::string partkeydef;
  bool ispartition = false;
  std::string partbound;

  std::vector<AttrInfo> attrs;  // element k is column number k + 1
  std::vector<ConstraintInfo> constraints;
  std::vector<IndexInfo> indexes;
  std::vector<TriggerInfo> triggers;
};

struct ParentEntry {
  uint32_t inhparent = 0;
  std::string relname;
  std::optional<std::string> nspname;
};

struct CommentEntry {
  std::string description;
  int32_t objsubid = 0;
};

struct SecLabelEntry {
  std::string label;
  std::string provider;
  int32_t objsubid = 0;
};

// A foreign table's server and generic options (formatted for an OPTIONS list).
struct ForeignTableOptions {
  std::optional<std::string> srvname;
  std::optional<std::string> ftoptions;
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The server's keywords of every category but "unreserved".
using ReservedWords = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// Collation OID to its printable, schema-qualified and quoted name.
using CollationMap = std::unordered_map<uint32_t, std::string>;

}  // namespace relgraft::pgt_describer
