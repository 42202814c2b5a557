#pragma once

#include <cstdint>

// What the calling session itself is doing with a relation.
namespace orvikx::bindings::relation_use {

// Refuses, with the server's own error, what TRUNCATE refuses: a relation
// that this session is using (an open cursor on it, the calling query
// reading it) or that has trigger events pending in this transaction.
// `command` completes the server's "cannot %s "name" because ...". The
// caller holds a lock on the relation. May throw guard::ServerError.
void require_not_in_use(std::uint32_t oid, const char* command);

}  // namespace orvikx::bindings::relation_use
