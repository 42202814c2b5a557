#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace relgraft {

// One relation as read from pg_class, locally or remotely.
struct Relation {
  std::uint32_t oid = 0;
  std::string relname;
  std::string relnsname;
  std::uint32_t reltablespace = 0;  // 0: the database's default tablespace
  std::uint32_t relfilenode = 0;
  std::uint32_t relkind = 0;        // the kind letter's ASCII code
  std::uint32_t reltoastrelid = 0;
  bool is_toast = false;
  // 'p', 'u' or 't'; read for local relations only.
  char relpersistence = 'p';
};

// The listed tables in list order, each with its dependent relations.
using RelationList = std::vector<std::pair<Relation, std::vector<Relation>>>;

}  // namespace relgraft
