// The comparison of the source's tables with the local ones: what makes an
// import fail before anything is received, and what does not matter.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using ImportVerification = ImportTest;

// Builds the message expected when two columns at the same attribute position differ; positions
// count from 1, so in "chg" column b is index 2, and in "dropped_r" the dropped x still holds
// position 2, which is why it is compared against local y.
std::string attributes(const std::string& table, int index, const std::string& remote, const std::string& local) {
  return "Attributes in remote and local tables public." + table + " not match at index: " + std::to_string(index) +
         "\nRemote definition:\n" + remote + "\n\nbut local:\n" + local;
}

// Builds the refusal for an index marked invalid; the remote and local arguments give each side's
// state, which the cases below pass as "valid", "not valid" or "absent".
std::string invalid_index(const std::string& table, const std::string& index, const std::string& remote,
                          const std::string& local) {
  return "Table public." + table + " cannot be imported: its index public." + index +
         " is not valid, as a failed CREATE INDEX CONCURRENTLY leaves an index, and may lack entries for rows of the "
         "table. Rebuild it with REINDEX, or drop it, on that server first.\nRemote server: " +
         remote + "\nLocal server: " + local;
}

// Builds the sequence refusal; the sequence name is formed as table plus "_id_seq", which fits
// only the serial column named id that every sequence case uses, so "seq_type" yields
// public.seq_type_id_seq.
std::string sequence(const std::string& table, const std::string& remote, const std::string& local) {
  return "Incompatible local and remote definition for sequence: public." + table +
         "_id_seq when verification table: public." + table + "\nRemote server: " + remote + "\nLocal server: " +
         local;
}

// The definition text of an untouched serial sequence: integer type, step 1, from 1 up to the
// integer maximum 2147483647, no cycling; it stands for whichever side of a sequence case was left
// alone.
const std::string kSerial = "AS integer INCREMENT BY 1 MINVALUE 1 MAXVALUE 2147483647 NO CYCLE";

// Each case runs its source and target DDL, then imports the named table and expects the given
// message, while an empty message marks a case that must import; expect_imports returns how many
// cases passed.
TEST_F(ImportVerification, DefinitionsAndDependentsMustMatch) {
  // "missing_t" has no source DDL, so the remote lookup finds no row and only the generic
  // row-count error is raised; the dropped cases show that a dropped column is compared by its
  // stored length and layout, not by the type it once had.
  const std::vector<ImportCase> cases = {
      {"missing_t", {}, {"CREATE TABLE missing_t (a int)"}, "query returned an unexpected number of rows"},
      {"extra_col",
       {"CREATE TABLE extra_col (a int, b int)"},
       {"CREATE TABLE extra_col (a int)"},
       "Remote table public.extra_col has 2 columns, but local one has 1. It is possible that some attributes in one "
       "or both of the tables have been deleted earlier.\n\nColumns on one side only: remote b; local none."},
      {"chg",
       {"CREATE TABLE chg (a int, b bigint)"},
       {"CREATE TABLE chg (a int, b integer)"},
       attributes("chg", 2, "b bigint", "b integer")},
      {"dropped_r",
       {"CREATE TABLE dropped_r (a int, x int, b text)", "ALTER TABLE dropped_r DROP COLUMN x"},
       {"CREATE TABLE dropped_r (a int, y int, b text)"},
       attributes("dropped_r", 2, "dropped attribute with len 4 bytes", "y integer")},
      {"dropped_l",
       {"CREATE TABLE dropped_l (a int, y text, b text)"},
       {"CREATE TABLE dropped_l (a int, x text, b text)", "ALTER TABLE dropped_l DROP COLUMN x"},
       attributes("dropped_l", 2, "y text", "dropped attribute with variable len")},
      // Dropped on both sides at the same place, laid out alike: old rows
      // still read, whatever type each side's column had.
      {"dropped_b",
       {"CREATE TABLE dropped_b (a int, x int, b text)", "INSERT INTO dropped_b VALUES (1, 2, 'three')",
        "ALTER TABLE dropped_b DROP COLUMN x", "INSERT INTO dropped_b VALUES (4, 'five')"},
       {"CREATE TABLE dropped_b (a int, x date, b text)", "ALTER TABLE dropped_b DROP COLUMN x"},
       ""},
      // The same length, but passed by value and 8-byte aligned on one side only.
      {"dropped_w",
       {"CREATE TABLE dropped_w (a int, x bigint, b text)", "ALTER TABLE dropped_w DROP COLUMN x"},
       {"CREATE TABLE dropped_w (a int, x macaddr8, b text)", "ALTER TABLE dropped_w DROP COLUMN x"},
       attributes("dropped_w", 2, "dropped attribute with len 8 bytes", "dropped attribute with len 8 bytes") +
           "\n\nWhat differs: passed by value (remote yes, local no), alignment (remote 8 bytes, local 4 bytes)."},
      {"commented",
       {"CREATE TABLE commented (a int, b text)", "COMMENT ON TABLE commented IS 'remote only'",
        "COMMENT ON COLUMN commented.b IS 'remote column'"},
       {"CREATE TABLE commented (a int, b text)", "COMMENT ON TABLE commented IS 'local'"},
       ""},
      // The file keeps the current value; the start and the cache do not count.
      {"seq_start",
       {"CREATE TABLE seq_start (id serial PRIMARY KEY, v text)",
        "ALTER SEQUENCE seq_start_id_seq START WITH 100 CACHE 3 RESTART"},
       {"CREATE TABLE seq_start (id serial PRIMARY KEY, v text)"},
       ""},
      {"seq_type",
       {"CREATE TABLE seq_type (id serial, v text)", "ALTER SEQUENCE seq_type_id_seq AS bigint"},
       {"CREATE TABLE seq_type (id serial, v text)"},
       sequence("seq_type", "AS bigint INCREMENT BY 1 MINVALUE 1 MAXVALUE 9223372036854775807 NO CYCLE", kSerial)},
      // The received value (301) would lie below the local minimum.
      {"seq_min",
       {"CREATE TABLE seq_min (id serial, v text)", "INSERT INTO seq_min (v) SELECT 'x' FROM generate_series(1, 300)"},
       {"CREATE TABLE seq_min (id serial, v text)",
        "ALTER SEQUENCE seq_min_id_seq MINVALUE 1000 MAXVALUE 2000 START 1000 RESTART"},
       sequence("seq_min", kSerial, "AS integer INCREMENT BY 1 MINVALUE 1000 MAXVALUE 2000 NO CYCLE")},
      {"seq_cycle",
       {"CREATE TABLE seq_cycle (id serial PRIMARY KEY, v text)",
        "INSERT INTO seq_cycle (v) SELECT 'x' FROM generate_series(1, 250)"},
       {"CREATE TABLE seq_cycle (id serial PRIMARY KEY, v text)", "ALTER SEQUENCE seq_cycle_id_seq MAXVALUE 200 CYCLE"},
       sequence("seq_cycle", kSerial, "AS integer INCREMENT BY 1 MINVALUE 1 MAXVALUE 200 CYCLE")},
      {"seq_step",
       {"CREATE TABLE seq_step (id serial, v text)", "ALTER SEQUENCE seq_step_id_seq INCREMENT BY 2"},
       {"CREATE TABLE seq_step (id serial, v text)"},
       sequence("seq_step", "AS integer INCREMENT BY 2 MINVALUE 1 MAXVALUE 2147483647 NO CYCLE", kSerial)},
      // Same columns, same storage; a TOAST table only where the column was
      // there when the table was made. Two indexes on the other side make
      // the counts of dependents equal.
      {"toast_r",
       {"CREATE TABLE toast_r (a int, b text)", "ALTER TABLE toast_r ALTER COLUMN b SET STORAGE PLAIN"},
       {"CREATE TABLE toast_r (a int)", "ALTER TABLE toast_r ADD COLUMN b text, ALTER COLUMN b SET STORAGE PLAIN",
        "CREATE INDEX toast_r_1 ON toast_r (a)", "CREATE INDEX toast_r_2 ON toast_r (a)"},
       "Server has toast but client doesn't for table: public.toast_r"},
      {"toast_l",
       {"CREATE TABLE toast_l (a int)", "ALTER TABLE toast_l ADD COLUMN b text, ALTER COLUMN b SET STORAGE PLAIN",
        "CREATE INDEX toast_l_1 ON toast_l (a)", "CREATE INDEX toast_l_2 ON toast_l (a)"},
       {"CREATE TABLE toast_l (a int, b text)", "ALTER TABLE toast_l ALTER COLUMN b SET STORAGE PLAIN"},
       "Client has toast but server hasn't for table: public.toast_l"},
      {"toast_n",
       {"CREATE TABLE toast_n (a int, b text)", "ALTER TABLE toast_n ALTER COLUMN b SET STORAGE PLAIN"},
       {"CREATE TABLE toast_n (a int)", "ALTER TABLE toast_n ADD COLUMN b text, ALTER COLUMN b SET STORAGE PLAIN"},
       "Different count dependencies for client and server for table: public.toast_n"},
      {"ix_t",
       {"CREATE TABLE ix_t (a int, b int)", "CREATE INDEX ix_t_i ON ix_t (a)"},
       {"CREATE TABLE ix_t (a int, b int)", "CREATE INDEX ix_t_i ON ix_t (b)"},
       "Mismatch local and remote definition for index: public.ix_t_i when verification table: public.ix_t"},
      // A unique constraint against a unique index of the same name.
      {"uq_t",
       {"CREATE TABLE uq_t (a int CONSTRAINT uq_t_a_key UNIQUE)"},
       {"CREATE TABLE uq_t (a int)", "CREATE UNIQUE INDEX uq_t_a_key ON uq_t (a)"},
       "Mismatch local and remote definition for index: public.uq_t_a_key when verification table: public.uq_t"},
      {"dep_t",
       {"CREATE TABLE dep_t (a int)", "CREATE INDEX dep_a ON dep_t (a)"},
       {"CREATE TABLE dep_t (a int)", "CREATE INDEX dep_b ON dep_t (a)"},
       "Missing dependence public.dep_b on client for table: public.dep_t"},
      {"cnt_t",
       {"CREATE TABLE cnt_t (a int)", "CREATE INDEX cnt_1 ON cnt_t (a)", "CREATE INDEX cnt_2 ON cnt_t (a)"},
       {"CREATE TABLE cnt_t (a int)", "CREATE INDEX cnt_1 ON cnt_t (a)"},
       "Different count dependencies for client and server for table: public.cnt_t"},
      // Names that need quoting, in the lookup and in the messages.
      {"\"S p\".\"Odd T\"",
       {"CREATE SCHEMA \"S p\"", "CREATE TABLE \"S p\".\"Odd T\" (id serial PRIMARY KEY, \"select\" text)",
        "CREATE INDEX \"Idx 1\" ON \"S p\".\"Odd T\" (\"select\")"},
       {"CREATE SCHEMA \"S p\"", "CREATE TABLE \"S p\".\"Odd T\" (id serial PRIMARY KEY, \"select\" text)",
        "CREATE INDEX \"Idx 1\" ON \"S p\".\"Odd T\" (\"select\")"},
       ""},
      {"\"Täble ü\"",
       {"CREATE TABLE \"Täble ü\" (\"äh\" int PRIMARY KEY, v text)"},
       {"CREATE TABLE \"Täble ü\" (\"äh\" int PRIMARY KEY, v text)"},
       ""},
      {"\"Odd X\"",
       {"CREATE TABLE \"Odd X\" (a int, \"select\" int)"},
       {"CREATE TABLE \"Odd X\" (a int)"},
       "Remote table public.\"Odd X\" has 2 columns, but local one has 1. It is possible that some attributes in one "
       "or both of the tables have been deleted earlier.\n\nColumns on one side only: remote \"select\"; local none."},
      {"\"Odd I\"",
       {"CREATE TABLE \"Odd I\" (a int, b int)", "CREATE INDEX \"Idx 2\" ON \"Odd I\" (a)"},
       {"CREATE TABLE \"Odd I\" (a int, b int)", "CREATE INDEX \"Idx 2\" ON \"Odd I\" (a DESC)"},
       "Mismatch local and remote definition for index: public.\"Idx 2\" when verification table: public.\"Odd I\""},
      // An index marked invalid, as a failed concurrent build leaves it, on
      // either side or on both.
      {"bad_l",
       {"CREATE TABLE bad_l (a int)", "CREATE INDEX bad_l_i ON bad_l (a)"},
       {"CREATE TABLE bad_l (a int)", "CREATE INDEX bad_l_i ON bad_l (a)",
        "UPDATE pg_index SET indisvalid = false WHERE indexrelid = 'bad_l_i'::regclass"},
       invalid_index("bad_l", "bad_l_i", "valid", "not valid")},
      {"bad_r",
       {"CREATE TABLE bad_r (a int)", "CREATE INDEX bad_r_i ON bad_r (a)",
        "UPDATE pg_index SET indisvalid = false WHERE indexrelid = 'bad_r_i'::regclass"},
       {"CREATE TABLE bad_r (a int)", "CREATE INDEX bad_r_i ON bad_r (a)"},
       invalid_index("bad_r", "bad_r_i", "not valid", "valid")},
      {"bad_b",
       {"CREATE TABLE bad_b (a int)", "CREATE INDEX bad_b_i ON bad_b (a)",
        "UPDATE pg_index SET indisvalid = false WHERE indexrelid = 'bad_b_i'::regclass"},
       {"CREATE TABLE bad_b (a int)", "CREATE INDEX bad_b_i ON bad_b (a)",
        "UPDATE pg_index SET indisvalid = false WHERE indexrelid = 'bad_b_i'::regclass"},
       invalid_index("bad_b", "bad_b_i", "not valid", "not valid")},
      {"bad_o",
       {"CREATE TABLE bad_o (a int)", "CREATE INDEX bad_o_i ON bad_o (a)",
        "UPDATE pg_index SET indisvalid = false WHERE indexrelid = 'bad_o_i'::regclass"},
       {"CREATE TABLE bad_o (a int)"},
       invalid_index("bad_o", "bad_o_i", "not valid", "absent")},
      {"ident",
       {"CREATE TABLE ident (id int GENERATED ALWAYS AS IDENTITY (START WITH 7), v text)"},
       {"CREATE TABLE ident (id int GENERATED ALWAYS AS IDENTITY, v text)"},
       ""},
      {"part_1",
       {"CREATE TABLE part (a int, b text) PARTITION BY RANGE (a)",
        "CREATE TABLE part_1 PARTITION OF part FOR VALUES FROM (0) TO (100)", "INSERT INTO part VALUES (1, 'x')"},
       {"CREATE TABLE part (a int, b text) PARTITION BY RANGE (a)",
        "CREATE TABLE part_1 PARTITION OF part FOR VALUES FROM (0) TO (100)"},
       ""},
      {"mat",
       {"CREATE MATERIALIZED VIEW mat AS SELECT g AS a, md5(g::text) AS b FROM generate_series(1, 50) g",
        "CREATE INDEX mat_a ON mat (a)"},
       {"CREATE MATERIALIZED VIEW mat AS SELECT g AS a, md5(g::text) AS b FROM generate_series(1, 50) g WITH NO DATA",
        "CREATE INDEX mat_a ON mat (a)"},
       ""},
  };
  // The count returned here is checked against the proxy's "removed" records below, so each
  // imported case must leave exactly one record and each refused case none.
  const std::size_t passed = expect_imports(cases);
  // The filter restricts the check to client and walsender backends on the source, so no
  // connection or replication session opened for the imports may remain once they are done.
  expect_source_sessions_end("backend_type IN ('client backend', 'walsender')");
  // Verification failures write nothing.
  EXPECT_EQ(pair().proxy().record().texts("removed").size(), passed);
  // Refused and accepted imports alike must leave no scratch directory behind in the target's data
  // directory.
  EXPECT_EQ(scratch_dirs(pair().target().data_dir()).size(), 0u);
}

// What rows must satisfy, or how columns are kept, where the table's own
// definition text does not show it.
TEST_F(ImportVerification, WhatTheDefinitionTextLeavesOutMustMatchToo) {
  // Message for differing ancestors; remote and local list one ancestor per line, nearest first,
  // as "tree_leaf" shows with the middle table before the root.
  const auto ancestors = [](const std::string& table, const std::string& remote, const std::string& local) {
    return "Table public." + table +
           " cannot be imported: the tables it is a partition of are partitioned differently, and its rows must fall "
           "within the partition key and bound of every level.\nRemote server:\n" +
           remote + "\nLocal server:\n" + local;
  };
  // Builds a three-level tree: the root is ranged on a, the middle is ranged on b under the given
  // bound, and the leaf always takes b FROM 0 TO 10; only mid_bound changes between sides, so the
  // leaf's own bound and parent match while a grandparent-level bound differs.
  const auto tree = [](const std::string& name, const std::string& mid_bound) {
    return std::vector<std::string>{
        "CREATE TABLE " + name + " (a int, b int, c text) PARTITION BY RANGE (a)",
        "CREATE TABLE " + name + "_mid PARTITION OF " + name + " FOR VALUES " + mid_bound + " PARTITION BY RANGE (b)",
        "CREATE TABLE " + name + "_leaf PARTITION OF " + name + "_mid FOR VALUES FROM (0) TO (10)"};
  };
  // The middle bound shared by the source side of "tree_leaf" and both sides of "same_leaf"; the
  // target side of "tree_leaf" uses FROM (100) TO (200) instead.
  const std::string low = "FROM (0) TO (100)";
  const std::vector<ImportCase> cases = {
      {"range_1",
       {"CREATE TABLE range_p (a int, b int) PARTITION BY RANGE (a)",
        "CREATE TABLE range_1 PARTITION OF range_p FOR VALUES FROM (0) TO (100)"},
       {"CREATE TABLE range_p (a int, b int) PARTITION BY RANGE (b)",
        "CREATE TABLE range_1 PARTITION OF range_p FOR VALUES FROM (0) TO (100)"},
       ancestors("range_1", "public.range_p PARTITION BY RANGE (a)", "public.range_p PARTITION BY RANGE (b)")},
      {"hash_0",
       {"CREATE TABLE hash_p (a int, b int) PARTITION BY HASH (a)",
        "CREATE TABLE hash_0 PARTITION OF hash_p FOR VALUES WITH (MODULUS 2, REMAINDER 0)"},
       {"CREATE TABLE hash_p (a int, b int) PARTITION BY HASH (b)",
        "CREATE TABLE hash_0 PARTITION OF hash_p FOR VALUES WITH (MODULUS 2, REMAINDER 0)"},
       ancestors("hash_0", "public.hash_p PARTITION BY HASH (a)", "public.hash_p PARTITION BY HASH (b)")},
      // Two levels up: the leaf's own bound and parent are the same.
      {"tree_leaf", tree("tree", low), tree("tree", "FROM (100) TO (200)"),
       ancestors("tree_leaf",
                 "public.tree_mid PARTITION BY RANGE (b), itself a partition FOR VALUES FROM (0) TO (100)\n"
                 "public.tree PARTITION BY RANGE (a)",
                 "public.tree_mid PARTITION BY RANGE (b), itself a partition FOR VALUES FROM (100) TO (200)\n"
                 "public.tree PARTITION BY RANGE (a)")},
      {"same_leaf", tree("same", low), tree("same", low), ""},
      {"inh_c",
       {"CREATE TABLE inh_p (a int)", "CREATE TABLE inh_c (b text) INHERITS (inh_p)"},
       {"CREATE TABLE inh_p (a int CONSTRAINT positive CHECK (a > 0))", "CREATE TABLE inh_c (b text) INHERITS (inh_p)"},
       "Table public.inh_c cannot be imported: the CHECK constraints it inherits from its parents differ, and the "
       "local server would take its rows to satisfy its own.\nRemote server:\nnone\nLocal server:\n"
       "CONSTRAINT positive CHECK ((a > 0))"},
      {"inh_same",
       {"CREATE TABLE inh_same_p (a int CONSTRAINT positive CHECK (a > 0))",
        "CREATE TABLE inh_same (b text) INHERITS (inh_same_p)"},
       {"CREATE TABLE inh_same_p (a int CONSTRAINT positive CHECK (a > 0))",
        "CREATE TABLE inh_same (b text) INHERITS (inh_same_p)"},
       ""},
      // A NOT NULL from the parent is not written in the child's column.
      {"nn_c",
       {"CREATE TABLE nn_p (a int)", "CREATE TABLE nn_c (b text) INHERITS (nn_p)"},
       {"CREATE TABLE nn_p (a int NOT NULL)", "CREATE TABLE nn_c (b text) INHERITS (nn_p)"},
       attributes("nn_c", 1, "a integer", "a integer") + "\n\nWhat differs: NOT NULL (remote no, local yes)."},
      {"storage",
       {"CREATE TABLE storage (a int, b text)"},
       {"CREATE TABLE storage (a int, b text)", "ALTER TABLE storage ALTER COLUMN b SET STORAGE MAIN"},
       attributes("storage", 2, "b text", "b text") + "\n\nWhat differs: storage (remote EXTENDED, local MAIN)."},
      {"ident_kind",
       {"CREATE TABLE ident_kind (id int GENERATED ALWAYS AS IDENTITY)"},
       {"CREATE TABLE ident_kind (id int GENERATED BY DEFAULT AS IDENTITY)"},
       attributes("ident_kind", 1, "id integer NOT NULL", "id integer NOT NULL") +
           "\n\nWhat differs: identity (remote GENERATED ALWAYS, local GENERATED BY DEFAULT)."},
  };
  // Not const, because every later expect_import call in this test receives it together with the
  // expected message.
  std::size_t passed = expect_imports(cases);

  // The same collation name and definition, another object.
  ASSERT_TRUE(on_target({"CREATE COLLATION spacer (locale = 'C')"}));
  // The spacer collation above is created on the target alone and takes an extra OID there, so
  // coll ends up with equal name and definition but, as the expected detail requires, different
  // OIDs on the two servers.
  const std::vector<std::string> ddl = {"CREATE COLLATION coll (locale = 'C')",
                                        "CREATE TABLE collated (a int, b text COLLATE coll)"};
  // The same statements run on both servers, so the collated table's definition text is identical
  // and only the collation object differs.
  ASSERT_TRUE(on_both(ddl));
  // Resolved separately on each server, so each OID in the expected detail is read from the side
  // it describes rather than written into the test.
  const std::string oid = "SELECT 'coll'::regcollation::oid";
  // Both sides print "b text COLLATE public.coll", so the refusal can rest only on the detail
  // naming the two collation OIDs.
  expect_import("collated",
                attributes("collated", 2, "b text COLLATE public.coll", "b text COLLATE public.coll") +
                    "\n\nWhat differs: collation object (remote OID " + value(pair().source(), oid) + ", local OID " +
                    value(pair().target(), oid) + ").",
                passed);

  // The table access method decides how the files are read: compared by
  // name, the same method under other OIDs passing.
  ASSERT_TRUE(on_target({"CREATE ACCESS METHOD spacer TYPE TABLE HANDLER heap_tableam_handler"}));
  // heap2 wraps the same handler as the built-in heap method; since the spacer was created on the
  // target first, heap2 gets a different OID there.
  ASSERT_TRUE(on_both({"CREATE ACCESS METHOD heap2 TYPE TABLE HANDLER heap_tableam_handler"}));
  const std::string am_oid = "SELECT oid FROM pg_am WHERE amname = 'heap2'";
  // If both OIDs happened to match, "am_same" could pass even if methods were compared by OID, so
  // the test demands that they differ.
  EXPECT_NE(value(pair().source(), am_oid), value(pair().target(), am_oid));
  // Message for differing table access methods, naming the remote method first and then the local
  // one.
  const auto methods = [](const std::string& table, const std::string& remote, const std::string& local) {
    return "Remote and local tables public." + table + " use different table access methods.\nRemote access method: " +
           remote + "\nbut local: " + local;
  };
  // The materialized view case shows that the access method is compared for views that store rows
  // too, while "am_same" has rows and a primary key under heap2 on both sides and must import.
  const std::vector<ImportCase> method_cases = {
      {"am_remote",
       {"CREATE TABLE am_remote (a int, b text) USING heap2", "INSERT INTO am_remote VALUES (1, 'one')"},
       {"CREATE TABLE am_remote (a int, b text) USING heap"},
       methods("am_remote", "heap2", "heap")},
      {"am_local",
       {"CREATE TABLE am_local (a int, b text)"},
       {"CREATE TABLE am_local (a int, b text) USING heap2"},
       methods("am_local", "heap", "heap2")},
      {"am_view",
       {"CREATE MATERIALIZED VIEW am_view USING heap2 AS SELECT 1 AS a"},
       {"CREATE MATERIALIZED VIEW am_view AS SELECT 1 AS a"},
       methods("am_view", "heap2", "heap")},
      {"am_same",
       {"CREATE TABLE am_same (a int PRIMARY KEY, b text) USING heap2",
        "INSERT INTO am_same SELECT g, md5(g::text) FROM generate_series(1, 100) g"},
       {"CREATE TABLE am_same (a int PRIMARY KEY, b text) USING heap2"},
       ""},
  };
  // Runs each case by hand with the running tally instead of expect_imports; SCOPED_TRACE labels
  // any failure with the table it concerns.
  for (const auto& c : method_cases) {
    SCOPED_TRACE(c.table);
    // The import is attempted only once both sides' DDL has succeeded, so a refusal cannot come
    // from a half-built setup.
    ASSERT_TRUE(on_source(c.source) && on_target(c.target));
    expect_import(c.table, c.message, passed);
  }
}

// When the definition texts differ, the message quotes each side's full CREATE TABLE text, the
// remote text first.
TEST_F(ImportVerification, DifferentTableDefinitionsShowBothSides) {
  // same_name is a view on the source but a table on the target, so the objects found by that name
  // are of different kinds.
  ASSERT_TRUE(on_source({"CREATE TABLE chk (a int CHECK (a > 0))", "CREATE VIEW same_name AS SELECT 1 AS a"}));
  ASSERT_TRUE(on_target({"CREATE TABLE chk (a int)", "CREATE TABLE same_name (a int)"}));
  // Only the CHECK constraint sets the two chk tables apart, so it appears in the remote text
  // alone.
  auto r = import({"chk"});
  // Streaming r.error makes the failure report show why no server error came back.
  ASSERT_TRUE(r.server_error) << r.error;
  // The text compared is the dumped form, with the schema-qualified name, the type spelled
  // "integer" and the generated constraint name chk_a_check.
  EXPECT_EQ(r.server_error->primary,
            "Remote and local tables public.chk has different definition.\nRemote definition:\n"
            "CREATE TABLE public.chk (\n    a integer,\n    CONSTRAINT chk_a_check CHECK ((a > 0))\n);\n\nbut local:\n"
            "CREATE TABLE public.chk (\n    a integer\n);\n");
  // A view where the table is expected has no files; the comparison tells.
  r = import({"same_name"});
  ASSERT_TRUE(r.server_error) << r.error;
  // Only the opening sentence is fixed here; what follows depends on how each kind of object is
  // printed.
  EXPECT_TRUE(r.server_error->primary.starts_with("Remote and local tables public.same_name has different definition."))
      << r.server_error->primary;
  // After both refusals the same session must still accept queries.
  expect_session_works();
}

// What only one side has, which the messages do not name, is in the detail.
TEST_F(ImportVerification, RefusalsForWhatOnlyOneSideHasNameItInTheDetail) {
  // Like ImportCase, but with the error detail expected besides the primary message.
  struct Case {
    std::string table;
    std::vector<std::string> source;
    std::vector<std::string> target;
    std::string message;
    std::string detail;
  };
  // All count refusals share this primary message, so these cases are told apart only by their
  // detail.
  const auto counts = [](const std::string& table) {
    return "Different count dependencies for client and server for table: public." + table;
  };
  // The detail lists each side's extra objects, kind first, names schema-qualified and quoted
  // where needed; an empty detail for "toast_d" is a placeholder filled in by the loop.
  std::vector<Case> cases = {
      {"missing_d", {}, {"CREATE TABLE missing_d (a int)"}, "query returned an unexpected number of rows",
       "The source has no table \"public\".\"missing_d\"."},
      {"cnt_d",
       {"CREATE TABLE cnt_d (a int)", "CREATE INDEX cnt_d1 ON cnt_d (a)", "CREATE INDEX cnt_d2 ON cnt_d (a)"},
       {"CREATE TABLE cnt_d (a int)", "CREATE INDEX cnt_d1 ON cnt_d (a)"}, counts("cnt_d"),
       "Only the remote server has: index public.cnt_d2"},
      {"both_d",
       {"CREATE TABLE both_d (id int)", "CREATE INDEX both_d_b ON both_d (id)"},
       {"CREATE TABLE both_d (id int)", "CREATE INDEX both_d_a ON both_d (id)",
        "CREATE SEQUENCE \"Both d s\" OWNED BY both_d.id"},
       counts("both_d"),
       "Only the remote server has: index public.both_d_b\nOnly the local server has: index public.both_d_a, sequence "
       "public.\"Both d s\""},
      // The twin of a partition built from its script gains the index that
      // its parent made ON ONLY.
      {"part_d1",
       {"CREATE TABLE part_d (a int) PARTITION BY RANGE (a)",
        "CREATE TABLE part_d1 PARTITION OF part_d FOR VALUES FROM (0) TO (10)", "CREATE INDEX part_d_a ON ONLY part_d (a)"},
       {"CREATE TABLE part_d (a int) PARTITION BY RANGE (a)",
        "CREATE TABLE part_d1 PARTITION OF part_d FOR VALUES FROM (0) TO (10)", "CREATE INDEX part_d_a ON ONLY part_d (a)",
        "CREATE INDEX part_d1_a_idx ON part_d1 (a)", "ALTER INDEX part_d_a ATTACH PARTITION part_d1_a_idx"},
       counts("part_d1"), "Only the local server has: index public.part_d1_a_idx"},
      // Same columns, same storage; a TOAST table only where the column was
      // there when the table was made.
      {"toast_d",
       {"CREATE TABLE toast_d (a int, b text)", "ALTER TABLE toast_d ALTER COLUMN b SET STORAGE PLAIN"},
       {"CREATE TABLE toast_d (a int)", "ALTER TABLE toast_d ADD COLUMN b text, ALTER COLUMN b SET STORAGE PLAIN"},
       counts("toast_d"), ""},
  };
  // Iterates by reference because the "toast_d" detail is written into its case at run time.
  for (auto& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(on_source(c.source) && on_target(c.target));
    // The TOAST table's name comes from an OID the source assigns, so that detail can only be
    // built after reading it back.
    if (c.table == "toast_d") {
      const std::string toast =
          value(pair().source(), "SELECT reltoastrelid::regclass FROM pg_class WHERE oid = 'toast_d'::regclass");
      // Only the source created b with the table, so only its table has a TOAST table; the prefix
      // check confirms it was really made.
      ASSERT_TRUE(toast.starts_with("pg_toast.pg_toast_")) << toast;
      // For instance, a TOAST table pg_toast.pg_toast_N comes with an index named
      // pg_toast.pg_toast_N_index, and both show as remote-only.
      c.detail = "Only the remote server has: TOAST table " + toast + ", TOAST index " + toast + "_index";
    }
    auto r = import({c.table});
    ASSERT_TRUE(r.server_error) << r.error;
    EXPECT_EQ(r.server_error->primary, c.message);
    EXPECT_EQ(r.server_error->detail, c.detail);
    // A refused import must hand nothing over to the target.
    EXPECT_EQ(pair().hand_overs().size(), 0u);
  }
  expect_session_works();
}

// Both servers get the same schema, a serial table and an expression index; the sessions' search
// paths are then set differently on purpose.
TEST_F(ImportVerification, NamesCompareQualifiedWhateverTheSessionsSearchPath) {
  const std::vector<std::string> ddl = {"CREATE SCHEMA sp", "CREATE TABLE sp.ser (id serial PRIMARY KEY, v text)",
                                        "CREATE INDEX ser_v ON sp.ser (lower(v))"};
  ASSERT_TRUE(on_both(ddl));
  // Source connections made as the superuser now default to search_path public, where sp.ser
  // cannot be found unqualified.
  ASSERT_TRUE(on_source({"ALTER ROLE " + ExtensionCluster::superuser() + " SET search_path = public"}));
  // The local session instead resolves the bare name "ser" to sp.ser through its own search path.
  ASSERT_TRUE(session().query("SET search_path = sp, public", kQueryTimeout).ok);
  auto r = import({"ser"});
  // The import must succeed, which holds only if the table, its sequence and its lower(v) index
  // are compared by schema-qualified name rather than through either search path.
  ASSERT_TRUE(r.ok) << r.error;
  // Exactly one hand-over, for the single table imported.
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  // After the import the session's own search path is still what it set.
  EXPECT_EQ(session().query("SHOW search_path", kQueryTimeout).scalar(), "sp, public");
}

}  // namespace
}  // namespace extension_tests
