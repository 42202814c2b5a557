/*
 * Holds the type OIDs that Row's typed getters compare a column's type against, and turns any OID
 * into readable text. The constants are plain compile-time values; name() keeps no state and never
 * fails.
 */
#pragma once

// The server types the typed getters read, by their fixed OIDs.

#include <cstdint>
#include <string>

namespace vantar::types {

inline constexpr std::uint32_t kBool = 16;
// The one-byte "char" type, which is distinct from bpchar.
inline constexpr std::uint32_t kChar = 18;
inline constexpr std::uint32_t kName = 19;
inline constexpr std::uint32_t kInt8 = 20;
inline constexpr std::uint32_t kInt2 = 21;
inline constexpr std::uint32_t kInt2Vector = 22;
inline constexpr std::uint32_t kInt4 = 23;
inline constexpr std::uint32_t kText = 25;
inline constexpr std::uint32_t kOid = 26;
inline constexpr std::uint32_t kNameArray = 1003;
inline constexpr std::uint32_t kInt2Array = 1005;
inline constexpr std::uint32_t kInt4Array = 1007;
inline constexpr std::uint32_t kTextArray = 1009;
inline constexpr std::uint32_t kBpcharArray = 1014;
inline constexpr std::uint32_t kVarcharArray = 1015;
inline constexpr std::uint32_t kBpchar = 1042;
inline constexpr std::uint32_t kVarchar = 1043;

// The type's SQL name for the types above; "oid N" for any other.
inline std::string name(std::uint32_t oid) {
  switch (oid) {
    case kBool: return "bool";
    // Quoted as in SQL, since unquoted char would mean bpchar.
    case kChar: return "\"char\"";
    case kName: return "name";
    case kInt8: return "int8";
    case kInt2: return "int2";
    // Named apart from int2[], though the int2 array getter accepts both.
    case kInt2Vector: return "int2vector";
    case kInt4: return "int4";
    case kText: return "text";
    case kOid: return "oid";
    case kNameArray: return "name[]";
    case kInt2Array: return "int2[]";
    case kInt4Array: return "int4[]";
    case kTextArray: return "text[]";
    case kBpcharArray: return "bpchar[]";
    case kVarcharArray: return "varchar[]";
    case kBpchar: return "bpchar";
    case kVarchar: return "varchar";
    // Unlisted OIDs still get a usable text; for example, name(700) gives "oid 700".
    default: return "oid " + std::to_string(oid);
  }
}

}  // namespace vantar::types
