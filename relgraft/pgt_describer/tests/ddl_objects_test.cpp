/*
 * Checks the ddl.h statement builders for indexes, index-backed constraints, foreign keys,
 * unvalidated checks, trigger states and sequences by comparing exact SQL text. Small builders
 * here and in model_builders.h make model objects for one table, public.t, with columns id and
 * "User". Every call passes kReserved, so a name that is listed, or that has a capital, comes out
 * double-quoted. A builder gives the full text, or an empty string when nothing must be written.
 * The index-constraint and sequence builders can also give an absent result or an error text when
 * the model cannot be written.
 */
#include <gtest/gtest.h>

#include <utility>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/tests/model_builders.h"

namespace relgraft::pgt_describer {
namespace {

using namespace testing;

// Names in this set are double-quoted when written, as the check named select is below.
const ReservedWords kReserved{"select", "user", "table", "order"};

// Column 1 is id and column 2 is "User". Index keys, statistics columns and sequence owning
// columns below are numbers into this list.
TableInfo two_columns() {
  TableInfo t = relation("t");
  t.attrs = {col("id", "integer"), col("User", "text")};
  return t;
}

// indnatts is the length of key, and the first nkey entries are key columns while the rest are
// included ones. The definition text always names column id, whatever key holds.
IndexInfo index(std::string name, std::vector<int16_t> key, int16_t nkey) {
  IndexInfo x;
  x.object = object(std::move(name));
  x.indexdef = "CREATE INDEX " + x.object.name + " ON public.t USING btree (id)";
  x.indkey = std::move(key);
  x.indnkeyatts = nkey;
  x.indnatts = static_cast<int16_t>(x.indkey.size());
  return x;
}

// Attaches a constraint with the index's name, the given kind and separate and conislocal set. A
// nullopt condef makes the builder derive the clause from the index itself.
IndexInfo with_constraint(IndexInfo x, char kind, std::optional<std::string> condef) {
  IndexConstraint c;
  c.info.object = object(x.object.name);
  c.info.contype = kind;
  c.info.condef = std::move(condef);
  c.info.separate = true;
  c.info.conislocal = true;
  x.constraint = c;
  return x;
}

TEST(IndexStatement, ClusterStatisticsAndReplicaIdentity) {
  const TableInfo t = two_columns();
  IndexInfo x = index("t_idx", {1}, 1);
  // A plain index is written as its definition text followed by ";\n".
  EXPECT_EQ(dump_index_info_only(x, t, kReserved), x.indexdef + ";\n");

  x.indisclustered = true;
  x.indisreplident = true;
  // indstatcols holds index column numbers paired by position with indstatvals, so columns 1 and 2
  // of the index get 100 and 5.
  x.indstatcols = std::vector<int16_t>{1, 2};
  x.indstatvals = std::vector<int32_t>{100, 5};
  // CLUSTER and REPLICA IDENTITY each start after a blank line, and the statistics follow CLUSTER
  // directly. REPLICA IDENTITY uses ALTER TABLE ONLY, while CLUSTER does not.
  EXPECT_EQ(dump_index_info_only(x, t, kReserved),
            x.indexdef + ";\n"
            "\nALTER TABLE public.t CLUSTER ON t_idx;\n"
            "ALTER INDEX public.t_idx ALTER COLUMN 1 SET STATISTICS 100;\n"
            "ALTER INDEX public.t_idx ALTER COLUMN 2 SET STATISTICS 5;\n"
            "\nALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_idx;\n");
}

TEST(IndexStatement, MismatchedStatisticsListsWriteNothing) {
  const TableInfo t = two_columns();
  IndexInfo x = index("i", {1}, 1);
  // Two columns but one value: unequal lengths write no statistics statement at all, and empty
  // lists write none either.
  x.indstatcols = std::vector<int16_t>{1, 2};
  x.indstatvals = std::vector<int32_t>{100};
  EXPECT_EQ(dump_index_info_only(x, t, kReserved), x.indexdef + ";\n");
  x.indstatcols = std::vector<int16_t>{};
  x.indstatvals = std::vector<int32_t>{};
  EXPECT_EQ(dump_index_info_only(x, t, kReserved), x.indexdef + ";\n");
}

TEST(IndexStatement, ConstraintIndexIsWrittenByItsConstraint) {
  const TableInfo t = two_columns();
  // An index that backs a constraint writes nothing here; its constraint's statement creates it.
  EXPECT_EQ(dump_index_info_only(with_constraint(index("t_pkey", {1}, 1), 'p', "PRIMARY KEY (id)"), t, kReserved), "");
}

TEST(IndexConstraint, FromDefinitionTextWithClusterAndReplicaIdentity) {
  const TableInfo t = two_columns();
  IndexInfo x = with_constraint(index("t_excl", {1}, 1), 'x', "EXCLUDE USING gist (id WITH =)");
  x.indisclustered = true;
  x.indisreplident = true;
  // When condef is present, its text becomes the clause as it stands, and cluster and replica
  // identity follow as for a plain index.
  EXPECT_EQ(dump_index_constraint_only(x, t, kReserved).value(),
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT t_excl EXCLUDE USING gist (id WITH =);\n"
            "\nALTER TABLE public.t CLUSTER ON t_excl;\n"
            "\nALTER TABLE ONLY public.t REPLICA IDENTITY USING INDEX t_excl;\n");
}

TEST(IndexConstraint, BuiltFromTheIndexWhenThereIsNoDefinitionText) {
  const TableInfo t = two_columns();
  struct Case {
    const char* what;
    IndexInfo index;
    std::string clause;
  };
  // Key {2, 1} with two key columns gives "User", id in that order. The reloption fillfactor=80 is
  // written as WITH (fillfactor='80'), with its value quoted.
  IndexInfo deferrable = with_constraint(index("u", {2, 1}, 2), 'u', std::nullopt);
  deferrable.constraint->condeferrable = true;
  deferrable.constraint->condeferred = true;
  deferrable.indreloptions = std::vector<std::string>{"fillfactor=80"};
  // With {1, 2} and nkey 1, id is the key and "User" goes under INCLUDE. A -1 entry is the system
  // column ctid. A 0 entry ends the key list before any name, leaving (). An nkey of 3 over a
  // one-entry indkey stops at the end of the list.
  const Case cases[] = {
      {"primary key", with_constraint(index("pk", {1}, 1), 'p', std::nullopt), "PRIMARY KEY (id)"},
      {"included columns once", with_constraint(index("pk", {1, 2}, 1), 'p', std::nullopt),
       "PRIMARY KEY (id) INCLUDE (\"User\")"},
      {"system column", with_constraint(index("pk", {-1}, 1), 'u', std::nullopt), "UNIQUE (ctid)"},
      {"expression column stops the list", with_constraint(index("pk", {0, 1}, 2), 'p', std::nullopt),
       "PRIMARY KEY ()"},
      {"key count past indkey", with_constraint(index("pk", {1}, 3), 'p', std::nullopt), "PRIMARY KEY (id)"},
      {"options and deferral", deferrable,
       "UNIQUE (\"User\", id) WITH (fillfactor='80') DEFERRABLE INITIALLY DEFERRED"},
  };
  for (const Case& c : cases) {
    // Each clause is added with ALTER TABLE ONLY under the constraint's name, on a second indented
    // line.
    EXPECT_EQ(dump_index_constraint_only(c.index, t, kReserved).value_or("<absent>"),
              "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT " + c.index.constraint->info.object.name +
                  " " + c.clause + ";\n")
        << c.what;
  }
}

TEST(IndexConstraint, AbsentForUnknownKindOrColumn) {
  const TableInfo t = two_columns();
  // Each of these gives an absent result: kind 'f' has no index form, column 3 is past the two
  // columns, -7 maps to no system column, and the last index carries no constraint.
  EXPECT_FALSE(dump_index_constraint_only(with_constraint(index("c", {1}, 1), 'f', std::nullopt), t, kReserved));
  EXPECT_FALSE(dump_index_constraint_only(with_constraint(index("c", {3}, 1), 'p', std::nullopt), t, kReserved));
  EXPECT_FALSE(dump_index_constraint_only(with_constraint(index("c", {-7}, 1), 'p', std::nullopt), t, kReserved));
  EXPECT_FALSE(dump_index_constraint_only(index("c", {1}, 1), t, kReserved));
}

TEST(ForeignKey, NotValidUnlessAsked) {
  ConstraintInfo fk;
  fk.object = object("t_user_fkey");
  fk.contype = 'f';
  fk.condef = "FOREIGN KEY (id) REFERENCES public.u(id)";
  TableInfo t = two_columns();
  // With the third argument true, a key whose condef lacks NOT VALID gets it appended. A plain
  // table takes ONLY.
  EXPECT_EQ(dump_foreign_keys_only(fk, t, true, kReserved),
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT t_user_fkey FOREIGN KEY (id) REFERENCES public.u(id) NOT VALID;\n");
  // For a partitioned table, relkind 'p', the key is added without ONLY. With the flag false,
  // condef is written unchanged.
  t.relkind = 'p';
  EXPECT_EQ(dump_foreign_keys_only(fk, t, false, kReserved),
            "ALTER TABLE public.t\n    ADD CONSTRAINT t_user_fkey FOREIGN KEY (id) REFERENCES public.u(id);\n");
}

TEST(ForeignKey, AnUnvalidatedKeySaysNotValidOnce) {
  ConstraintInfo fk;
  fk.object = object("later");
  fk.contype = 'f';
  fk.condef = "FOREIGN KEY (id) REFERENCES public.u(id) NOT VALID";
  const TableInfo t = two_columns();
  const std::string expected =
      "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT later FOREIGN KEY (id) REFERENCES public.u(id) NOT VALID;\n";
  // A condef that already ends in NOT VALID gets no second one, whether the flag is set or not.
  EXPECT_EQ(dump_foreign_keys_only(fk, t, true, kReserved), expected);
  EXPECT_EQ(dump_foreign_keys_only(fk, t, false, kReserved), expected);
}

TEST(UnvalidatedCheck, AddedNotValidExactlyOnce) {
  const TableInfo t = two_columns();
  // The last argument false marks the check unvalidated. A condef that already has NOT VALID keeps
  // just the one, and a condef without it gets it added. The name select is quoted as a reserved
  // word.
  EXPECT_EQ(dump_check_constraint_only(check("c", "CHECK ((id > 0)) NOT VALID", true, false), t, kReserved),
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT c CHECK ((id > 0)) NOT VALID;\n");
  EXPECT_EQ(dump_check_constraint_only(check("select", "CHECK ((id > 0))", true, false), t, kReserved),
            "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT \"select\" CHECK ((id > 0)) NOT VALID;\n");
}

TEST(Trigger, EnableStates) {
  const TableInfo t = two_columns();
  struct Case {
    char state;
    const char* word;
  };
  // 'O' and 't' are the enabled default, so nothing follows the CREATE. 'D' and 'f' disable, and
  // 'A' and 'R' give ALWAYS and REPLICA. Any other letter, here '?', falls back to a plain ENABLE.
  const Case cases[] = {{'O', nullptr}, {'t', nullptr}, {'D', "DISABLE"}, {'f', "DISABLE"},
                        {'A', "ENABLE ALWAYS"}, {'R', "ENABLE REPLICA"}, {'?', "ENABLE"}};
  for (const Case& c : cases) {
    TriggerInfo tg;
    tg.object = object("Trg");
    tg.tgdef = "CREATE TRIGGER \"Trg\" BEFORE INSERT ON public.t FOR EACH ROW EXECUTE FUNCTION public.f()";
    tg.tgenabled = c.state;
    std::string expected = *tg.tgdef + ";\n";
    // The state statement follows a blank line and uses ALTER TABLE without ONLY, with the trigger
    // name quoted for its capital.
    if (c.word) expected += std::string("\nALTER TABLE public.t ") + c.word + " TRIGGER \"Trg\";\n";
    EXPECT_EQ(dump_triggers_only(tg, t, kReserved), expected) << c.state;
  }
}

TEST(Trigger, PartitionCopyOnlyWhereItsStateIsNotTheParentTriggers) {
  TableInfo p = relation("p1");
  p.ispartition = true;
  struct Case {
    char state;
    char parent_state;
    std::string expected;
  };
  // A partition's trigger copy is written only as a state change, and only when its state differs
  // from the parent trigger's: 'D' under 'O' disables, 'O' under 'D' enables, and equal states
  // write nothing.
  const Case cases[] = {
      {'D', 'D', ""},
      {'O', 'O', ""},
      {'D', 'O', "\nALTER TABLE public.p1 DISABLE TRIGGER \"Trg\";\n"},
      {'O', 'D', "\nALTER TABLE public.p1 ENABLE TRIGGER \"Trg\";\n"},
      {'R', 'A', "\nALTER TABLE public.p1 ENABLE REPLICA TRIGGER \"Trg\";\n"},
      {'A', 'O', "\nALTER TABLE public.p1 ENABLE ALWAYS TRIGGER \"Trg\";\n"},
  };
  for (const Case& c : cases) {
    const InheritedTrigger trigger{"Trg", c.state, c.parent_state};
    EXPECT_EQ(dump_inherited_trigger_state_only(trigger, p, kReserved), c.expected)
        << c.state << " under " << c.parent_state;
  }
}

// Builds a foreign-key trigger row with its table in schema public and its function in pg_catalog.
ForeignKeyTrigger key_trigger(std::string table, std::string function, char state) {
  return ForeignKeyTrigger{std::string("public"), std::move(table), std::string("pg_catalog"),
                           std::move(function), state};
}

TEST(ForeignKeyTrigger, StateIsSetOnTheTriggerFoundByKeyTableAndFunction) {
  const TableInfo t = two_columns();
  ConstraintInfo key;
  key.object = object("to_ref");
  key.contype = 'f';
  // States 'O' and 't' are the enabled default and write nothing.
  EXPECT_EQ(dump_foreign_key_trigger_state_only(key, t, key_trigger("t", "RI_FKey_check_ins", 'O'),
                                                kReserved),
            "");
  EXPECT_EQ(dump_foreign_key_trigger_state_only(key, t, key_trigger("t", "RI_FKey_check_ins", 't'),
                                                kReserved),
            "");
  // The model holds no trigger name, so the DO block looks the trigger up when it runs. It takes
  // the key by table and constraint name, then the trigger by table and function, and puts that
  // name into the ALTER through %I.
  EXPECT_EQ(
      dump_foreign_key_trigger_state_only(key, t, key_trigger("ref", "RI_FKey_noaction_del", 'D'),
                                          kReserved),
      "\nDO $$\n"
      "BEGIN\n"
      "    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'public.ref',\n"
      "        (SELECT t.tgname\n"
      "         FROM pg_catalog.pg_trigger t\n"
      "         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint\n"
      "         WHERE c.conrelid = 'public.t'::pg_catalog.regclass\n"
      "         AND c.conname = 'to_ref'\n"
      "         AND t.tgrelid = 'public.ref'::pg_catalog.regclass\n"
      "         AND t.tgfoid = 'pg_catalog.\"RI_FKey_noaction_del\"'::pg_catalog.regproc));\n"
      "END\n"
      "$$;\n");
  // The other states use the same block; only the words inside the format string change.
  for (const auto& [state, word] : {std::pair{'R', "ENABLE REPLICA"}, std::pair{'A', "ENABLE ALWAYS"},
                                    std::pair{'f', "DISABLE"}}) {
    const std::string text = dump_foreign_key_trigger_state_only(
        key, t, key_trigger("t", "RI_FKey_check_upd", state), kReserved);
    EXPECT_NE(text.find(std::string("'ALTER TABLE %s ") + word + " TRIGGER %I'"), std::string::npos)
        << text;
  }
}

// Names go in as literals inside a dollar quote: a quote in a name is doubled
// and a name holding the quote's tag makes the block take another tag.
TEST(ForeignKeyTrigger, NamesCannotEndTheLiteralsOrTheBlock) {
  // Both the table name and the key name hold a quote and a dollar sign.
  TableInfo t = relation("it's$$");
  ConstraintInfo key;
  key.object = object("k$do1$'");
  key.contype = 'f';
  const std::string text =
      dump_foreign_key_trigger_state_only(key, t, key_trigger("it's$$", "RI_FKey_check_ins", 'D'), kReserved);
  // $$ occurs in the table name and $do1$ in the key name, so both tags are passed over and the
  // block is tagged $do2$.
  EXPECT_TRUE(text.starts_with("\nDO $do2$\nBEGIN\n")) << text;
  EXPECT_TRUE(text.ends_with("END\n$do2$;\n")) << text;
  // The table name holds ' and $, so it is quoted as an identifier, and then each ' in it is
  // doubled for the regclass literal.
  EXPECT_NE(text.find("'public.\"it''s$$\"'::pg_catalog.regclass"), std::string::npos) << text;
  // The key name goes in as a plain literal with only its ' doubled; $do1$ stays as text inside
  // the $do2$ block.
  EXPECT_NE(text.find("AND c.conname = 'k$do1$'''\n"), std::string::npos) << text;
}

// owning_col is a column number in the owner table, 0 by default. The tests below use 0, 3 and -1
// to reach columns that table lacks.
TableInfo sequence(std::string name, int32_t owning_col = 0, bool identity = false) {
  TableInfo s = relation(std::move(name), 'S');
  s.owning_col = owning_col;
  s.is_identity_sequence = identity;
  return s;
}

// Start, increment and cache are 1. default_max is the integer limit for "integer" and the bigint
// limit for every other type, so a bound equal to its default is printed as NO MINVALUE or NO
// MAXVALUE.
SequenceInfo parameters(std::string type, int64_t min, int64_t max, bool cycle = false) {
  SequenceInfo i;
  i.seqtype = std::move(type);
  i.start = 1;
  i.increment = 1;
  i.min = min;
  i.max = max;
  i.cache = 1;
  i.cycle = cycle;
  i.default_min = 1;
  i.default_max = i.seqtype == "integer" ? 2147483647 : 9223372036854775807;
  return i;
}

TEST(Sequence, PlainFormWithTypeBoundsCycleAndOwner) {
  TableInfo owner = two_columns();
  // bigint is written without an AS clause, while integer and smallint get one.
  EXPECT_EQ(dump_sequence_only(sequence("s"), parameters("bigint", 1, 9223372036854775807), nullptr, kReserved).value(),
            "CREATE SEQUENCE public.s\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n    NO MAXVALUE\n    CACHE 1;\n");
  // Owning column 2 resolves to "User", so the OWNED BY statement follows the CREATE.
  EXPECT_EQ(dump_sequence_only(sequence("t_id_seq", 2), parameters("integer", 1, 2147483647), &owner, kReserved).value(),
            "CREATE SEQUENCE public.t_id_seq\n    AS integer\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n"
            "    NO MAXVALUE\n    CACHE 1;\nALTER SEQUENCE public.t_id_seq OWNED BY public.t.\"User\";\n");
  // -5 and 100 differ from the defaults of 1 and the bigint limit, so both are written. cycle adds
  // CYCLE before the closing semicolon.
  EXPECT_EQ(dump_sequence_only(sequence("s"), parameters("smallint", -5, 100, true), nullptr, kReserved).value(),
            "CREATE SEQUENCE public.s\n    AS smallint\n    START WITH 1\n    INCREMENT BY 1\n    MINVALUE -5\n"
            "    MAXVALUE 100\n    CACHE 1\n    CYCLE;\n");
}

TEST(Sequence, IdentityFormNeedsAnOwner) {
  TableInfo owner = two_columns();
  // attidentity 'a' gives GENERATED ALWAYS and 'd' gives BY DEFAULT. The sequence name and
  // parameters sit in parentheses inside the column's ALTER TABLE.
  owner.attrs[0].attidentity = 'a';
  const SequenceInfo info = parameters("integer", 1, 2147483647);
  EXPECT_EQ(dump_sequence_only(sequence("t_id_seq", 1, true), info, &owner, kReserved).value(),
            "ALTER TABLE public.t ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (\n"
            "    SEQUENCE NAME public.t_id_seq\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n"
            "    NO MAXVALUE\n    CACHE 1\n);\n");
  owner.attrs[0].attidentity = 'd';
  EXPECT_NE(dump_sequence_only(sequence("t_id_seq", 1, true), info, &owner, kReserved)->find("BY DEFAULT AS IDENTITY"),
            std::string::npos);
  // The first 32 characters are exactly the first line, "CREATE SEQUENCE public.t_id_seq" and its
  // newline.
  EXPECT_EQ(dump_sequence_only(sequence("t_id_seq", 1, true), info, nullptr, kReserved).value().substr(0, 32),
            "CREATE SEQUENCE public.t_id_seq\n") << "without its owner it is a plain sequence";
}

TEST(Sequence, BrokenOwnershipIsAClearError) {
  TableInfo owner = two_columns();
  const SequenceInfo info = parameters("integer", 1, 2147483647);
  // 0, 3 and -1 each lie outside columns 1 and 2. The error names the sequence, the number and the
  // owner table.
  for (int32_t column : {0, 3, -1}) {
    auto text = dump_sequence_only(sequence("s", column), info, &owner, kReserved);
    ASSERT_FALSE(text) << column;
    EXPECT_EQ(text.error().text, "sequence \"s\" is owned by column " + std::to_string(column) +
                                     ", which table \"t\" does not have");
  }
  // Column 1, id, has no identity kind set here, so an identity sequence it owns is refused.
  auto text = dump_sequence_only(sequence("s", 1, true), info, &owner, kReserved);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text,
            "column \"id\" of table \"t\" owns identity sequence \"s\" but is no identity column");
}

}  // namespace
}  // namespace relgraft::pgt_describer
