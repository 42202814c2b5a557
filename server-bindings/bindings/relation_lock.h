#pragma once

#include <cstdint>
#include <optional>

// Heavyweight locks on relations.
namespace orvikx::bindings::relation_lock {

// Takes AccessExclusiveLock (what TRUNCATE takes) on relation `oid`, held to
// the end of the transaction. The wait is interruptible: a cancel,
// statement_timeout or lock_timeout ends it with the server's error. Gives the
// relation's file number as the catalogs say once the lock is held, or
// nothing when the relation no longer exists by then. May throw
// guard::ServerError.
std::optional<std::uint32_t> lock_exclusively(std::uint32_t oid);

}  // namespace orvikx::bindings::relation_lock
