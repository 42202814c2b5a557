#pragma once

#include <cstddef>
#include <cstdint>

// The server's records of a relation's files, as its import function takes them.
namespace orvikx::pure::rel_file_node {

struct RelFileNode {
  std::uint32_t spc_node;  // tablespace OID, never 0
  std::uint32_t db_node;   // database OID
  std::uint32_t rel_node;  // relation file number
  std::uint32_t reserved;  // always 0
};

struct RelFileNodeWithDesc {
  RelFileNode node;
  std::uint32_t rel_oid;
  std::uint32_t toast_oid;  // 0 when none
  std::uint32_t owner_oid;  // the listed table that owns it, 0 for the table itself
  std::uint8_t relkind;     // ASCII code
};

static_assert(sizeof(RelFileNode) == 16 && alignof(RelFileNode) == 4);
static_assert(sizeof(RelFileNodeWithDesc) == 32 && alignof(RelFileNodeWithDesc) == 4);
static_assert(offsetof(RelFileNodeWithDesc, rel_oid) == 16);
static_assert(offsetof(RelFileNodeWithDesc, owner_oid) == 24);
static_assert(offsetof(RelFileNodeWithDesc, relkind) == 28);

}  // namespace orvikx::pure::rel_file_node
