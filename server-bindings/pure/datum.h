#pragma once

#include <cstdint>

// The server's Datum word and the conversions the extension needs.
namespace orvikx::pure::datum {

using Datum = std::uintptr_t;
using Oid = std::uint32_t;

static_assert(sizeof(Datum) == 8, "the server's Datum is 64 bits on this platform");

inline Oid as_oid(Datum d) { return static_cast<Oid>(d); }
inline Datum from_oid(Oid oid) { return static_cast<Datum>(oid); }
inline Datum as_datum(std::int32_t v) { return static_cast<Datum>(static_cast<std::int64_t>(v)); }
inline Datum as_datum(std::uint32_t v) { return static_cast<Datum>(v); }

}  // namespace orvikx::pure::datum
