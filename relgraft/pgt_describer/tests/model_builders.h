/*
 * Several helpers build on object for their identity, which is oid 0 unless one is given.
 * mark_defaults reads each column's flags and the table's relkind and partition flag, so it
 * belongs after a test has finished editing those.
 */
#pragma once

// Small constructors of model values for the builder tests.

#include <memory>
#include <optional>
#include <string>

#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/rules.h"

namespace relgraft::pgt_describer::testing {

inline DumpableObject object(std::string name, const char* schema = "public",
                             uint32_t oid = 0) {
  DumpableObject o;
  o.name = std::move(name);
  // A null schema leaves namespace_name empty, which gives an unqualified object. With no argument
  // the object goes into public.
  if (schema != nullptr) o.namespace_name = std::make_shared<const std::string>(schema);
  o.tableoid = 1259;
  o.oid = oid;
  o.components = kComponentsAll;
  return o;
}

inline AttrInfo col(std::string name, std::string type) {
  AttrInfo a;
  a.attname = std::move(name);
  a.atttypname = std::move(type);
  a.attislocal = true;
  a.attstattarget = -1;
  a.attstorage = 'p';
  a.typstorage = 'p';
  return a;
}

inline TableInfo relation(std::string name, char relkind = 'r') {
  TableInfo t;
  t.object = object(std::move(name));
  t.relkind = relkind;
  t.relpersistence = 'p';
  t.relreplident = 'd';
  return t;
}

// Sets each column's separate-default flag as a reader would.
inline void mark_defaults(TableInfo& t) {
  for (AttrInfo& a : t.attrs) a.default_is_separate = default_is_separate(a, t.relkind, t.ispartition);
}

inline ConstraintInfo check(std::string name, std::string def, bool local = true,
                            bool validated = true) {
  ConstraintInfo c;
  c.object = object(std::move(name));
  c.contype = 'c';
  c.condef = std::move(def);
  c.conislocal = local;
  // A check that has not been validated is marked separate. A validated one stays in the table
  // definition.
  c.separate = !validated;
  return c;
}

}  // namespace relgraft::pgt_describer::testing
