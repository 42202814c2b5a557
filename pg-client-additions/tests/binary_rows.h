#pragma once

// Rows of an extended-protocol result built without a server, in the binary
// format the client asks for, to read back through the typed getters.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg-client-additions/vantar/row.h"

namespace vantar_tests {

struct Cell {
  std::string name;
  std::uint32_t type;
  std::optional<std::string> bytes;  // absent for NULL
};

inline std::string be(std::uint64_t value, int width) {
  std::string out;
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// A one-dimensional array with lower bound 1; an absent element is NULL.
inline std::string array_bytes(std::uint32_t element_type, const std::vector<std::optional<std::string>>& elements) {
  bool nulls = false;
  for (const auto& e : elements) nulls |= !e.has_value();
  std::string out = be(1, 4) + be(nulls ? 1 : 0, 4) + be(element_type, 4) + be(elements.size(), 4) + be(1, 4);
  for (const auto& e : elements) out += e ? be(e->size(), 4) + *e : be(0xFFFFFFFFu, 4);
  return out;
}

inline vantar::row::Row binary_row(const std::vector<Cell>& cells) {
  std::shared_ptr<PGresult> result(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK), PQclear);
  std::vector<PGresAttDesc> attrs;
  auto columns = std::make_shared<std::vector<vantar::row::Column>>();
  for (const Cell& c : cells) {
    attrs.push_back(PGresAttDesc{const_cast<char*>(c.name.c_str()), 0, 0, 1, c.type, -1, -1});
    columns->push_back(vantar::row::Column{c.name, c.type});
  }
  PQsetResultAttrs(result.get(), static_cast<int>(attrs.size()), attrs.data());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto& bytes = cells[i].bytes;
    PQsetvalue(result.get(), 0, static_cast<int>(i), bytes ? const_cast<char*>(bytes->data()) : nullptr,
               bytes ? static_cast<int>(bytes->size()) : -1);
  }
  return vantar::row::Row(result, columns, 0);
}

}  // namespace vantar_tests
