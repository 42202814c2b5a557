// Objects that computed what a table's files hold, named alike on both
// clusters: the collation that orders an index, the function of an index
// expression, a predicate, a CHECK, a domain's constraint or a stored
// generated column, the operator and operator class behind them, the text
// search configuration or dictionary of an expression index, the collation
// of a range type or a composite field, a range type's own definition, a
// function's SET options and argument list, the functions and collations of
// the partition keys above a partition, the types that expressions use, base
// types and the default classes of the types met, the server's own text
// search objects and collations. The import goes through only when each is
// defined alike on both sides, whatever their OIDs.
#include <gtest/gtest.h>

#include <functional>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using ImportUsedObjects = ImportTest;

// Builds the expected refusal text: the table, the object that uses the differing one, that
// object, then the remote (source) and the local (target) definitions, each under its own heading
// line and split by newlines.
std::string refusal(const std::string& table, const std::string& used_by, const std::string& object,
                    const std::string& remote, const std::string& local) {
  // The local definition ends the text with no trailing newline, so the expected message matches
  // only if nothing follows the target's definition.
  return "Table public." + table + " cannot be imported: " + used_by + " uses " + object +
         ", whose definition differs on the two servers.\nRemote server:\n" + remote + "\nLocal server:\n" + local;
}

// A case whose sides `ddl` makes from the source's and the target's text.
ImportCase differing(const std::string& table, const std::function<std::vector<std::string>(const std::string&)>& ddl,
                     const std::string& remote, const std::string& local, const std::string& message) {
  // ddl runs twice, once with the source's text and once with the target's, so both sides get the
  // same statements except for that one value. The result is the table name, the source's
  // statements, the target's statements and the expected message, in that order.
  return {table, ddl(remote), ddl(local), message};
}

// Every function made here is IMMUTABLE and STRICT, which is why shown_function always prints
// "immutable, strict".
std::string sql_function(const std::string& name, const std::string& signature, const std::string& body) {
  // quote_literal turns the body into a single string literal, so bodies with quotes or $n markers
  // such as "SELECT $1 > 0" can be passed without extra escaping.
  return "CREATE FUNCTION " + name + signature + " LANGUAGE sql IMMUTABLE STRICT AS " + quote_literal(body);
}

// A base type `name` whose input and output are the server's own for `kind`
// ("text", "bytea", "int4"), with CREATE TYPE's other `options`, then `rest`.
std::vector<std::string> base_type(const std::string& name, const std::string& kind, const std::string& options,
                                   std::vector<std::string> rest) {
  // The bare "CREATE TYPE name" makes a shell type first, so the input and output functions can
  // name the type as their result or argument before it has a full definition. For kind "text" the
  // functions point at the server's textin and textout, and for "bytea" at byteain and byteaout.
  std::vector<std::string> ddl = {
      "CREATE TYPE " + name,
      "CREATE FUNCTION " + name + "_in(cstring) RETURNS " + name + " LANGUAGE internal IMMUTABLE STRICT AS '" + kind +
          "in'",
      "CREATE FUNCTION " + name + "_out(" + name + ") RETURNS cstring LANGUAGE internal IMMUTABLE STRICT AS '" + kind +
          "out'",
      "CREATE TYPE " + name + " (INPUT = " + name + "_in, OUTPUT = " + name + "_out, " + options + ")"};
  // The caller's statements run after the type is complete, so a table in rest can use the type as
  // a column or in a cast.
  ddl.insert(ddl.end(), rest.begin(), rest.end());
  // The vector is returned by value; rest was taken by value, so callers may pass a braced list
  // straight in.
  return ddl;
}

// How the refusal shows a type of base_type, from its length to its storage.
std::string base_definition(const std::string& name, const std::string& from_length,
                            const std::string& delimiter = ",") {
  // Receive and send are always shown as none because base_type never sets them. from_length
  // carries everything from the length up to the storage, such as "4, alignment i, passed by
  // value, storage plain". The delimiter is appended last and defaults to a comma.
  return "input public." + name + "_in(cstring), output public." + name + "_out(public." + name +
         "), receive none, send none, type modifier input none, length " + from_length + ", delimiter '" +
         delimiter + "'";
}

// The operators of a btree class that orders an enum backwards.
const std::string kReversedEnumOperators =
    "OPERATOR 1 > (anyenum, anyenum), OPERATOR 2 >= (anyenum, anyenum), OPERATOR 3 = (anyenum, anyenum), "
    "OPERATOR 4 <= (anyenum, anyenum), OPERATOR 5 < (anyenum, anyenum)";

// How the refusal shows a function of sql_function.
std::string shown_function(const std::string& signature, const std::string& result, const std::string& body) {
  // The function is printed as schema-qualified signature, result, language, volatility and
  // strictness, then its source in quotes. This mirrors sql_function, so a body "SELECT $1 + $2"
  // shows as source 'SELECT $1 + $2'.
  return "public." + signature + " returns " + result + ", language sql, immutable, strict, source '" + body + "'";
}

// Each case gives the two sides a definition that differs in one object the table depends on.
// Every import must be refused with a message that names that object and prints both definitions.
TEST_F(ImportUsedObjects, ObjectsOfTheSameNameMustHaveTheSameDefinition) {
  // quote_nullable yields either the quoted version or the bare word NULL, in the same form the
  // refusal prints. The source's value is read once and reused for every libc collation on both
  // sides, including en_US.utf8.
  const std::string libc_version = value(pair().source(), "SELECT quote_nullable(collversion) FROM pg_collation "
                                                           "WHERE collname = 'sv_SE.utf8'");
  // The ICU version is read the same way for the coll_ix case, where only the source's coll_b uses
  // ICU.
  const std::string icu_version = value(pair().source(), "SELECT quote_nullable(collversion) FROM pg_collation "
                                                          "WHERE collname = 'sv-SE-x-icu'");
  // CREATE COLLATION with a single locale sets both collate and ctype to it, so the lambda repeats
  // the locale in both places and leaves the ICU locale as NULL.
  const auto libc = [&](const std::string& locale, const std::string& version) {
    return "provider libc, collate '" + locale + "', ctype '" + locale + "', ICU locale NULL, deterministic, version " +
           version;
  };
  // All fn_ix texts share the signature norm(text) and the result text; only the body passed in
  // differs.
  const auto norm = [](const std::string& body) { return shown_function("norm(text)", "text", body); };

  // Each name occurs in only one case. A failed setup or a differing message is therefore blamed
  // on that case alone.
  const std::vector<ImportCase> cases = {
      differing(
          "coll_col",
          [](const std::string& locale) {
            // The collation reaches the index through column a's declared collation, so the
            // refusal blames "column a" and not the index.
            return std::vector<std::string>{"CREATE COLLATION coll_a (locale = '" + locale + "')",
                                            "CREATE TABLE coll_col (id int, a text COLLATE coll_a)",
                                            "CREATE INDEX coll_col_a ON coll_col (a)"};
          },
          "sv_SE.utf8", "en_US.utf8",
          refusal("coll_col", "column a", "collation public.coll_a", libc("sv_SE.utf8", libc_version),
                  libc("en_US.utf8", libc_version))),
      // ICU against libc, on an index key only.
      {"coll_ix",
       {"CREATE COLLATION coll_b (provider = icu, locale = 'sv-SE')", "CREATE TABLE coll_ix (a text)",
        "CREATE INDEX coll_ix_a ON coll_ix (a COLLATE coll_b)"},
       {"CREATE COLLATION coll_b (provider = libc, locale = 'sv_SE.utf8')", "CREATE TABLE coll_ix (a text)",
        "CREATE INDEX coll_ix_a ON coll_ix (a COLLATE coll_b)"},
       refusal("coll_ix", "index public.coll_ix_a", "collation public.coll_b",
               "provider icu, collate NULL, ctype NULL, ICU locale 'sv-SE', deterministic, version " + icu_version,
               libc("sv_SE.utf8", libc_version))},
      differing(
          "coll_ver",
          [](const std::string& version) {
            // Here only the recorded collation version differs; locale, collate and ctype are the
            // same. The versions appear quoted, '1' against '2', as quote_nullable would print
            // them.
            return std::vector<std::string>{
                "CREATE COLLATION coll_c (locale = 'sv_SE.utf8', version = '" + version + "')",
                "CREATE TABLE coll_ver (a text COLLATE coll_c)"};
          },
          "1", "2", refusal("coll_ver", "column a", "collation public.coll_c", libc("sv_SE.utf8", "'1'"),
                            libc("sv_SE.utf8", "'2'"))),
      differing(
          "fn_ix",
          [](const std::string& body) {
            // Only the body of norm differs, so an index on norm(a) would hold lower-case keys on
            // the source and upper-case keys on the target.
            return std::vector<std::string>{sql_function("norm", "(text) RETURNS text", body),
                                            "CREATE TABLE fn_ix (a text)",
                                            "CREATE INDEX fn_ix_norm ON fn_ix (norm(a))"};
          },
          "SELECT lower($1)", "SELECT upper($1)",
          refusal("fn_ix", "index public.fn_ix_norm", "function public.norm", norm("SELECT lower($1)"),
                  norm("SELECT upper($1)"))),
      differing(
          "fn_pred",
          [](const std::string& body) {
            // The function appears only in the partial index's WHERE clause. The refusal still
            // names the index, and prints int and bool under their full names integer and boolean.
            return std::vector<std::string>{sql_function("keep", "(int) RETURNS bool", body),
                                            "CREATE TABLE fn_pred (a int)",
                                            "CREATE INDEX fn_pred_a ON fn_pred (a) WHERE keep(a)"};
          },
          "SELECT $1 > 0", "SELECT $1 < 0",
          refusal("fn_pred", "index public.fn_pred_a", "function public.keep",
                  shown_function("keep(integer)", "boolean", "SELECT $1 > 0"),
                  shown_function("keep(integer)", "boolean", "SELECT $1 < 0"))),
      // A body in standard SQL is compared as the server prints it back.
      differing(
          "fn_gen",
          [](const std::string& factor) {
            // The body is written with RETURN, so the printed source is '' and the body is the
            // server's deparsed form. Here $1 * 2 comes back as ($1 * 2). Without STRICT the
            // function is printed as "called on null input".
            return std::vector<std::string>{
                "CREATE FUNCTION times(int) RETURNS int LANGUAGE sql IMMUTABLE RETURN $1 * " + factor,
                "CREATE TABLE fn_gen (a int, b int GENERATED ALWAYS AS (times(a)) STORED)"};
          },
          "2", "3",
          refusal("fn_gen", "generated column b", "function public.times",
                  "public.times(integer) returns integer, language sql, immutable, called on null input, source '', "
                  "body RETURN ($1 * 2)",
                  "public.times(integer) returns integer, language sql, immutable, called on null input, source '', "
                  "body RETURN ($1 * 3)")),
      differing(
          "fn_check",
          [](const std::string& volatility) {
            // Only the volatility differs, IMMUTABLE against STABLE. The body and strictness are
            // the same, yet the CHECK constraint's function is still refused.
            return std::vector<std::string>{
                "CREATE FUNCTION positive(int) RETURNS bool LANGUAGE sql " + volatility + " AS 'SELECT $1 > 0'",
                "CREATE TABLE fn_check (a int CONSTRAINT fn_check_a CHECK (positive(a)))"};
          },
          "IMMUTABLE", "STABLE",
          refusal("fn_check", "constraint fn_check_a", "function public.positive",
                  "public.positive(integer) returns boolean, language sql, immutable, called on null input, source "
                  "'SELECT $1 > 0'",
                  "public.positive(integer) returns boolean, language sql, stable, called on null input, source "
                  "'SELECT $1 > 0'")),
      differing(
          "fn_domain",
          [](const std::string& limit) {
            // The function is reached through the domain's CHECK and not through the table. A
            // value of 500 would pass the target's limit of 1000 but fail the source's limit of
            // 10.
            return std::vector<std::string>{sql_function("small_enough", "(int) RETURNS bool", "SELECT $1 < " + limit),
                                            "CREATE DOMAIN small AS int CONSTRAINT small_check CHECK (small_enough(VALUE))",
                                            "CREATE TABLE fn_domain (a small)"};
          },
          "10", "1000",
          refusal("fn_domain", "constraint small_check of domain public.small", "function public.small_enough",
                  shown_function("small_enough(integer)", "boolean", "SELECT $1 < 10"),
                  shown_function("small_enough(integer)", "boolean", "SELECT $1 < 1000"))),
      // Operators and operator classes bring the functions behind them.
      differing(
          "op_ix",
          [](const std::string& body) {
            // The operator ## is declared the same way on both sides. The refusal blames the
            // function behind it: a ## 1 gives a + 1 on the source and a - 1 on the target.
            return std::vector<std::string>{sql_function("combine", "(int, int) RETURNS int", body),
                                            "CREATE OPERATOR ## (leftarg = int, rightarg = int, function = combine)",
                                            "CREATE TABLE op_ix (a int)", "CREATE INDEX op_ix_a ON op_ix ((a ## 1))"};
          },
          "SELECT $1 + $2", "SELECT $1 - $2",
          refusal("op_ix", "index public.op_ix_a", "function public.combine",
                  shown_function("combine(integer,integer)", "integer", "SELECT $1 + $2"),
                  shown_function("combine(integer,integer)", "integer", "SELECT $1 - $2"))),
      differing(
          "opclass_ix",
          [](const std::string& body) {
            // The operator class's text is the same on both sides, so the difference lies in its
            // support function. The source's rev_cmp swaps its arguments and sorts in descending
            // order, while the target's sorts in ascending order.
            return std::vector<std::string>{
                sql_function("rev_cmp", "(int, int) RETURNS int", body),
                "CREATE OPERATOR CLASS rev_ops FOR TYPE int USING btree AS OPERATOR 1 >, OPERATOR 2 >=, "
                "OPERATOR 3 =, OPERATOR 4 <=, OPERATOR 5 <, FUNCTION 1 rev_cmp(int, int)",
                "CREATE TABLE opclass_ix (a int)", "CREATE INDEX opclass_ix_a ON opclass_ix (a rev_ops)"};
          },
          "SELECT btint4cmp($2, $1)", "SELECT btint4cmp($1, $2)",
          refusal("opclass_ix", "index public.opclass_ix_a", "function public.rev_cmp",
                  shown_function("rev_cmp(integer,integer)", "integer", "SELECT btint4cmp($2, $1)"),
                  shown_function("rev_cmp(integer,integer)", "integer", "SELECT btint4cmp($1, $2)"))),
      differing(
          "ts_ix",
          [](const std::string& dictionary) {
            // Only the dictionary mapped to asciiword differs. In the expected text, "1:1" begins
            // with asciiword's token type number, and english_stem is printed with its template
            // and options, while simple has none.
            return std::vector<std::string>{
                "CREATE TEXT SEARCH CONFIGURATION words (PARSER = default)",
                "ALTER TEXT SEARCH CONFIGURATION words ADD MAPPING FOR asciiword WITH " + dictionary,
                "CREATE TABLE ts_ix (a text)",
                "CREATE INDEX ts_ix_a ON ts_ix USING gin (to_tsvector('public.words', a))"};
          },
          "english_stem", "simple",
          refusal("ts_ix", "index public.ts_ix_a", "text search configuration public.words",
                  "parser pg_catalog.\"default\", token types to dictionaries 1:1 pg_catalog.english_stem, "
                  "dictionaries pg_catalog.english_stem (template pg_catalog.snowball, language = 'english', "
                  "stopwords = 'english')",
                  "parser pg_catalog.\"default\", token types to dictionaries 1:1 pg_catalog.simple, dictionaries "
                  "pg_catalog.simple (template pg_catalog.simple)")),
      // Reached through the column's type.
      differing(
          "range_coll",
          [](const std::string& locale) {
            // The table never names the collation directly. It is reached through the range type's
            // subtype collation, so the refusal blames the range type.
            return std::vector<std::string>{"CREATE COLLATION coll_r (locale = '" + locale + "')",
                                            "CREATE TYPE textrange AS RANGE (subtype = text, collation = coll_r)",
                                            "CREATE TABLE range_coll (r textrange)"};
          },
          "sv_SE.utf8", "en_US.utf8",
          refusal("range_coll", "range type public.textrange", "collation public.coll_r",
                  libc("sv_SE.utf8", libc_version), libc("en_US.utf8", libc_version))),
      // The composite type's version set alike on both sides, as where both
      // logs stood at the same place when it was made: only the collation differs.
      differing(
          "comp_coll",
          [](const std::string& locale) {
            // The column's type is an array of the composite type, so the collation is reached
            // through the array's element type and then the field "name". "attnum > 0" leaves out
            // system columns when setting every field's attoptions.
            return std::vector<std::string>{"CREATE COLLATION coll_f (locale = '" + locale + "')",
                                            "CREATE TYPE named AS (id int, name text COLLATE coll_f)",
                                            "UPDATE pg_attribute SET attoptions = '{pg_attver=1}' "
                                            "WHERE attrelid = 'named'::regclass AND attnum > 0",
                                            "CREATE TABLE comp_coll (n named[])"};
          },
          "sv_SE.utf8", "en_US.utf8",
          refusal("comp_coll", "field name of type public.named", "collation public.coll_f",
                  libc("sv_SE.utf8", libc_version), libc("en_US.utf8", libc_version))),
  };
  // All cases are run by the fixture; each one's last field is the refusal text expected for it.
  expect_imports(cases);
  // After all the refusals, the pair must have no recorded hand-overs.
  EXPECT_EQ(pair().hand_overs().size(), 0u);
  // A refused import must leave no scratch directories behind in the target's data directory.
  EXPECT_EQ(scratch_dirs(pair().target().data_dir()).size(), 0u);
}

// The same definitions pass. Functions, operators, operator classes and text
// search configurations may have other OIDs: the target makes one object more
// before them (the source after, so that later tests' OIDs agree again).
// Collations and types keep theirs, which the columns' comparison holds to.
TEST_F(ImportUsedObjects, TheSameDefinitionsImport) {
  // These objects are created first, in the same order on both sides, so the collations, the
  // domain, the range type and the function times get the same OIDs on each side.
  const std::vector<std::string> types = {
      "CREATE COLLATION sv (locale = 'sv_SE.utf8')",
      "CREATE COLLATION sv_icu (provider = icu, locale = 'sv-SE', deterministic = false)",
      "CREATE FUNCTION times(int) RETURNS int LANGUAGE sql IMMUTABLE RETURN $1 * 2",
      "CREATE DOMAIN small AS int CHECK (times(VALUE) < 10000)",
      "CREATE TYPE textrange AS RANGE (subtype = text, collation = sv)",
  };
  // These statements come after the spacer on the target but before it on the source, so the
  // objects they create can differ in OID between the servers. The table gathers every kind of use
  // from the first test: column and ICU collations, a domain, a generated column, a range, a
  // CHECK, an expression index, a partial index, an operator class and a text search
  // configuration.
  const std::vector<std::string> objects = {
      sql_function("norm", "(text) RETURNS text", "SELECT lower($1)"),
      sql_function("combine", "(int, int) RETURNS int", "SELECT $1 + $2"),
      "CREATE OPERATOR ## (leftarg = int, rightarg = int, function = combine)",
      sql_function("rev_cmp", "(int, int) RETURNS int", "SELECT btint4cmp($2, $1)"),
      "CREATE OPERATOR CLASS rev_ops FOR TYPE int USING btree AS OPERATOR 1 >, OPERATOR 2 >=, OPERATOR 3 =, "
      "OPERATOR 4 <=, OPERATOR 5 <, FUNCTION 1 rev_cmp(int, int)",
      "CREATE TEXT SEARCH CONFIGURATION words (COPY = english)",
      "CREATE TABLE same_defs (id int, a text COLLATE sv, b small, c int GENERATED ALWAYS AS (times(b)) STORED, "
      "d text COLLATE sv_icu, r textrange, CHECK (norm(a) <> 'x'))",
      "CREATE INDEX same_defs_a ON same_defs (a)",
      "CREATE INDEX same_defs_norm ON same_defs (norm(a)) WHERE b ## 1 > 0",
      "CREATE INDEX same_defs_rev ON same_defs (id rev_ops)",
      "CREATE INDEX same_defs_ts ON same_defs USING gin (to_tsvector('public.words', a))",
      "CREATE INDEX same_defs_d ON same_defs (d)",
  };
  // The spacer has no other role than to take up one object's place in the order of creation.
  const std::string spacer = "CREATE FUNCTION spacer() RETURNS int LANGUAGE sql AS 'SELECT 1'";
  // Source order: types, objects, rows, then spacer. The spacer still ends up on both sides, so
  // the servers hold the same set of objects afterwards.
  std::vector<std::string> source = types;
  source.insert(source.end(), objects.begin(), objects.end());
  // For g = 250, b is 50 and the generated c is times(50) = 100, well within small's limit of
  // 10000. Rows run from 'Word 1' to 'Word 500', and d starts with 'Ä' so the non-deterministic
  // ICU column sees a non-ASCII letter. r runs from 'a' to 'b250' under collation sv.
  source.push_back("INSERT INTO same_defs (id, a, b, d, r) SELECT g, 'Word ' || g, g % 100, 'Ä' || g, "
                   "textrange('a', 'b' || g) FROM generate_series(1, 500) g");
  source.push_back(spacer);
  // Target order: types, spacer, then objects. Everything in objects is therefore created one
  // statement later than on the source.
  std::vector<std::string> target = types;
  target.push_back(spacer);
  target.insert(target.end(), objects.begin(), objects.end());
  // An empty expected message marks a case that must import.
  expect_imports({{"same_defs", source, target, ""}});
  // regprocedure resolves norm(text) to its OID on each side.
  const std::string norm_oid = "SELECT 'norm(text)'::regprocedure::oid";
  // The OIDs must differ. Otherwise the import's success would say nothing about comparing by
  // definition rather than by OID.
  EXPECT_NE(value(pair().source(), norm_oid), value(pair().target(), norm_oid));
}

// What the first check left out: a function's SET options, the functions and
// collations of the partition keys above a partition, range types (reached
// through a column or only through an index key) and a text search
// dictionary that an expression names.
TEST_F(ImportUsedObjects, SetOptionsAncestorsKeysRangesAndDictionariesMustMatch) {
  // Every libc collation in this test uses the source's sv_SE.utf8 version, as in the first test.
  const std::string libc_version = value(pair().source(), "SELECT quote_nullable(collversion) FROM pg_collation "
                                                           "WHERE collname = 'sv_SE.utf8'");
  // Unlike the first test's lambda, this one fixes the version and takes only the locale.
  const auto libc = [&](const std::string& locale) {
    return "provider libc, collate '" + locale + "', ctype '" + locale + "', ICU locale NULL, deterministic, version " +
           libc_version;
  };
  // This is how the refusal prints an integer range type. Only the operator class differs between
  // the two cases that use it, and integer has no collation, canonical function or difference
  // function here.
  const auto range = [](const std::string& opclass) {
    return "subtype integer, operator class " + opclass +
           " of btree, collation none, canonical none, subtype difference none";
  };
  const std::vector<ImportCase> cases = {
      differing(
          "fn_set",
          [](const std::string& schema) {
            // Both schemas and both functions h exist on both sides, and fsp's body is the same
            // text. Only search_path decides which h is called: lower through sa on the source,
            // upper through sb on the target.
            return std::vector<std::string>{
                "CREATE SCHEMA sa", "CREATE SCHEMA sb",
                "CREATE FUNCTION sa.h(text) RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT lower($1)'",
                "CREATE FUNCTION sb.h(text) RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT upper($1)'",
                "CREATE FUNCTION fsp(text) RETURNS text LANGUAGE sql IMMUTABLE SET search_path = " + schema +
                    " AS 'SELECT h($1)'",
                "CREATE TABLE fn_set (w text)", "CREATE INDEX fn_set_w ON fn_set (fsp(w))"};
          },
          "sa", "sb",
          refusal("fn_set", "index public.fn_set_w", "function public.fsp",
                  "public.fsp(text) returns text, language sql, immutable, called on null input, source "
                  "'SELECT h($1)', set search_path = 'sa'",
                  "public.fsp(text) returns text, language sql, immutable, called on null input, source "
                  "'SELECT h($1)', set search_path = 'sb'")),
      differing(
          "fn_datestyle",
          [](const std::string& style) {
            // The date-to-text cast inside the body follows DateStyle, so the same date gives ISO
            // text on the source and German-style text on the target. The server prints the
            // option's name as DateStyle.
            return std::vector<std::string>{
                "CREATE FUNCTION fds(date) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT SET datestyle = '" + style +
                    "' AS 'BEGIN RETURN $1::text; END'",
                "CREATE TABLE fn_datestyle (d date)", "CREATE INDEX fn_datestyle_d ON fn_datestyle (fds(d))"};
          },
          "ISO, MDY", "German",
          refusal("fn_datestyle", "index public.fn_datestyle_d", "function public.fds",
                  "public.fds(date) returns text, language plpgsql, immutable, strict, source "
                  "'BEGIN RETURN $1::text; END', set DateStyle = 'ISO, MDY'",
                  "public.fds(date) returns text, language plpgsql, immutable, strict, source "
                  "'BEGIN RETURN $1::text; END', set DateStyle = 'German'")),
      differing(
          "pkf0",
          [](const std::string& modulus) {
            // The refused table is a partition, and the function is in its parent's key. For x =
            // 3, 3 % 2 = 1 routes the row to pkf1 on the source, while 3 % 3 = 0 routes it to pkf0
            // on the target.
            return std::vector<std::string>{
                sql_function("pk", "(int) RETURNS int", "SELECT $1 % " + modulus),
                "CREATE TABLE pkf (x int) PARTITION BY LIST (pk(x))",
                "CREATE TABLE pkf0 PARTITION OF pkf FOR VALUES IN (0)",
                "CREATE TABLE pkf1 PARTITION OF pkf FOR VALUES IN (1)",
                "CREATE TABLE pkf2 PARTITION OF pkf FOR VALUES IN (2)"};
          },
          "2", "3",
          refusal("pkf0", "partition key of its parent", "function public.pk",
                  shown_function("pk(integer)", "integer", "SELECT $1 % 2"),
                  shown_function("pk(integer)", "integer", "SELECT $1 % 3"))),
      // Two levels up, the level below keyed on the column itself.
      differing(
          "pkt_leaf",
          [](const std::string& modulus) {
            // pkt_mid's own key is plain x, so the only differing object is in pkt's key, two
            // levels above the leaf. For x = 4, 4 % 2 = 0 routes the row through pkt_mid on the
            // source, while 4 % 5 = 4 matches no partition of pkt on the target.
            return std::vector<std::string>{
                sql_function("pkt_key", "(int) RETURNS int", "SELECT $1 % " + modulus),
                "CREATE TABLE pkt (x int) PARTITION BY LIST (pkt_key(x))",
                "CREATE TABLE pkt_mid PARTITION OF pkt FOR VALUES IN (0) PARTITION BY RANGE (x)",
                "CREATE TABLE pkt_leaf PARTITION OF pkt_mid FOR VALUES FROM (0) TO (100)"};
          },
          "2", "5",
          refusal("pkt_leaf", "partition key of the table 2 levels above it", "function public.pkt_key",
                  shown_function("pkt_key(integer)", "integer", "SELECT $1 % 2"),
                  shown_function("pkt_key(integer)", "integer", "SELECT $1 % 5"))),
      differing(
          "pkc_a",
          [](const std::string& locale) {
            // The collation appears only in the parent's range key. Whether a text value falls
            // between 'a' and 'o' can depend on the locale, and so can which partition holds it.
            return std::vector<std::string>{
                "CREATE COLLATION coll_pk (locale = '" + locale + "')",
                "CREATE TABLE pkc (t text) PARTITION BY RANGE (t COLLATE coll_pk)",
                "CREATE TABLE pkc_a PARTITION OF pkc FOR VALUES FROM ('a') TO ('o')"};
          },
          "sv_SE.utf8", "en_US.utf8",
          refusal("pkc_a", "partition key of its parent", "collation public.coll_pk", libc("sv_SE.utf8"),
                  libc("en_US.utf8"))),
      // The same type OIDs on both sides: only the ordering of the subtype differs.
      differing(
          "rng",
          [](const std::string& opclass) {
            // rev_ops is created on both sides. Only the source passes subtype_opclass; the
            // target's empty text leaves the type on the default int4_ops. The table's column and
            // index make the range type reachable through column r.
            return std::vector<std::string>{
                sql_function("rev_cmp", "(int, int) RETURNS int", "SELECT btint4cmp($2, $1)"),
                "CREATE OPERATOR CLASS rev_ops FOR TYPE int USING btree AS OPERATOR 1 >, OPERATOR 2 >=, "
                "OPERATOR 3 =, OPERATOR 4 <=, OPERATOR 5 <, FUNCTION 1 rev_cmp(int, int)",
                "CREATE TYPE intr AS RANGE (subtype = int4" + opclass + ")", "CREATE TABLE rng (r intr)",
                "CREATE INDEX rng_r ON rng (r)"};
          },
          ", subtype_opclass = rev_ops", "",
          refusal("rng", "column r", "range type public.intr", range("public.rev_ops"), range("pg_catalog.int4_ops"))),
      // Reached only through an index key; its subtype difference function
      // is compared by definition.
      differing(
          "rng_key",
          [](const std::string& body) {
            // Only the range constructor in the index key uses ir; no column has that type. Its
            // difference function is printed by definition, and the two sides subtract in opposite
            // orders.
            return std::vector<std::string>{sql_function("idiff", "(int, int) RETURNS float8", body),
                                            "CREATE TYPE ir AS RANGE (subtype = int4, subtype_diff = idiff)",
                                            "CREATE TABLE rng_key (a int, b int)",
                                            "CREATE INDEX rng_key_ab ON rng_key (ir(a, b))"};
          },
          "SELECT ($1 - $2)::float8", "SELECT ($2 - $1)::float8",
          refusal("rng_key", "range type public.ir", "function public.idiff",
                  shown_function("idiff(integer,integer)", "double precision", "SELECT ($1 - $2)::float8"),
                  shown_function("idiff(integer,integer)", "double precision", "SELECT ($2 - $1)::float8"))),
      differing(
          "dict_ix",
          [](const std::string& options) {
            // The options text is appended inside the parentheses, so the target's empty text
            // gives a plain simple-template dictionary without a stopword list. The
            // ::regdictionary cast resolves 'dct' when the index is built.
            return std::vector<std::string>{"CREATE TEXT SEARCH DICTIONARY dct (TEMPLATE = simple" + options + ")",
                                            "CREATE TABLE dict_ix (w text)",
                                            "CREATE INDEX dict_ix_w ON dict_ix (ts_lexize('dct'::regdictionary, w))"};
          },
          ", STOPWORDS = english", "",
          refusal("dict_ix", "index public.dict_ix_w", "text search dictionary public.dct",
                  "template pg_catalog.simple, stopwords = 'english'", "template pg_catalog.simple")),
  };
  // As in the first test, every case carries its own expected refusal.
  expect_imports(cases);
  // After these refusals too, no hand-overs may remain.
  EXPECT_EQ(pair().hand_overs().size(), 0u);
}

// The same definitions pass, the functions under other OIDs: the target
// makes one object more before them (the source after, so that the types,
// which the stored values hold to, keep the same OIDs).
TEST_F(ImportUsedObjects, TheSameSetOptionsKeysRangesAndDictionariesImport) {
  // The functions, the operator class, the schema and the dictionary are created after the spacer
  // on the target and before it on the source, so their OIDs may differ. fsp sets both search_path
  // and datestyle, and both settings are the same on each side.
  const std::vector<std::string> functions = {
      sql_function("idiff", "(int, int) RETURNS float8", "SELECT ($1 - $2)::float8"),
      sql_function("rev_cmp", "(int, int) RETURNS int", "SELECT btint4cmp($2, $1)"),
      "CREATE OPERATOR CLASS rev_ops FOR TYPE int USING btree AS OPERATOR 1 >, OPERATOR 2 >=, OPERATOR 3 =, "
      "OPERATOR 4 <=, OPERATOR 5 <, FUNCTION 1 rev_cmp(int, int)",
      sql_function("pk", "(int) RETURNS int", "SELECT $1 % 2"),
      "CREATE SCHEMA sa",
      "CREATE FUNCTION sa.h(text) RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT lower($1)'",
      "CREATE FUNCTION fsp(text) RETURNS text LANGUAGE sql IMMUTABLE SET search_path = sa SET datestyle = 'German' "
      "AS 'SELECT h($1)'",
      "CREATE TEXT SEARCH DICTIONARY dct (TEMPLATE = simple, STOPWORDS = english)",
  };
  // These statements run after the spacer on both sides, so intr, the domain intr_d, the pkf
  // tables and same_more get matching OIDs. The stored values refer to these OIDs.
  const std::vector<std::string> types = {
      "CREATE TYPE intr AS RANGE (subtype = int4, subtype_opclass = rev_ops, subtype_diff = idiff)",
      "CREATE DOMAIN intr_d AS intr CHECK (NOT isempty(VALUE))",
      "CREATE TABLE pkf (x int) PARTITION BY LIST (pk(x))",
      "CREATE TABLE pkf0 PARTITION OF pkf FOR VALUES IN (0)",
      "CREATE TABLE pkf1 PARTITION OF pkf FOR VALUES IN (1)",
      "CREATE TABLE same_more (id int, r intr, d intr_d, w text)",
      "CREATE INDEX same_more_r ON same_more (r)",
      // Ordered by rev_ops, a range runs from the greater bound to the smaller.
      "CREATE INDEX same_more_key ON same_more (intr(id + 10, id))",
      "CREATE INDEX same_more_w ON same_more (fsp(w))",
      "CREATE INDEX same_more_lexize ON same_more (ts_lexize('dct'::regdictionary, w))",
  };
  const std::string spacer = "CREATE FUNCTION spacer() RETURNS int LANGUAGE sql AS 'SELECT 1'";
  std::vector<std::string> source = functions;
  source.push_back(spacer);
  source.insert(source.end(), types.begin(), types.end());
  // With rev_ops as the subtype order, g + 5 sorts before g, so intr(6, 1) for g = 1 is a valid
  // range. So is intr(2, 1) for intr_d, which is also not empty, so the domain's CHECK holds.
  source.push_back("INSERT INTO same_more SELECT g, intr(g + 5, g), intr(g + 1, g), 'Word ' || g "
                   "FROM generate_series(1, 300) g");
  // pk(x) = x % 2 sends the 150 even values of 1..300 to pkf0 and the 150 odd ones to pkf1.
  source.push_back("INSERT INTO pkf SELECT g FROM generate_series(1, 300) g");
  // The target starts with the spacer, so each function there is created one statement later than
  // on the source.
  std::vector<std::string> target = {spacer};
  target.insert(target.end(), functions.begin(), functions.end());
  target.insert(target.end(), types.begin(), types.end());
  // The pkf0 case brings no statements of its own and relies on the partitions made in same_more's
  // lists. The returned count must show that both imports went through.
  const std::size_t passed = expect_imports({{"same_more", source, target, ""}, {"pkf0", {}, {}, ""}});
  EXPECT_EQ(passed, 2u);
  // fsp is used here because it carries both SET options and is among the objects whose OIDs are
  // meant to differ.
  const std::string fsp_oid = "SELECT 'fsp(text)'::regprocedure::oid";
  EXPECT_NE(value(pair().source(), fsp_oid), value(pair().target(), fsp_oid));
}

// What an expression computes with beyond the objects it names: a
// function's argument names and defaults, which the server fills in each
// time, and its support function, which may simplify the call away; the
// types that it casts to, by definition; a base type whole, wherever it is
// met, with its default btree and hash classes, through which the server
// orders and hashes arrays, records and ranges of it; the server's own text
// search objects and collations that it uses.
TEST_F(ImportUsedObjects, WhatExpressionsComputeWithMustMatch) {
  // The version is read from the target, because the coll_builtin and coll_range cases set the
  // source's collversion to '1' and the target keeps the recorded value.
  const auto version = [&](const std::string& collation) {
    return value(pair().target(), "SELECT quote_nullable(collversion) FROM pg_collation WHERE collname = '" +
                                      collation + "'");
  };
  // The ICU collation af-NA-x-icu is used as the server's own collation in the coll_builtin case.
  const std::string icu_version = version("af-NA-x-icu");
  // "sv_SE" is the server's libc collation used by the range type in coll_range.
  const std::string sv_version = version("sv_SE");
  // An ICU collation prints NULL for collate and ctype and gives its locale under "ICU locale".
  const auto icu = [](const std::string& recorded) {
    return "provider icu, collate NULL, ctype NULL, ICU locale 'af-NA', deterministic, version " + recorded;
  };
  // The libc collation sv_SE prints the full locale name sv_SE.utf8 for both collate and ctype.
  const auto sv = [](const std::string& recorded) {
    return "provider libc, collate 'sv_SE.utf8', ctype 'sv_SE.utf8', ICU locale NULL, deterministic, version " +
           recorded;
  };
  // This is the plpgsql source as the refusal quotes it, with the newline after the
  // #variable_conflict line kept inside the quotes.
  const std::string seven_body =
      "'#variable_conflict use_variable\nBEGIN RETURN (SELECT x FROM (SELECT 0 AS x) s); END'";
  const std::vector<ImportCase> cases = {
      differing(
          "fn_default",
          [](const std::string& fallback) {
            // Only the default of y differs, and the index key plus(id) leaves y out. For id = 5
            // the key would be 6 on the source and 7 on the target, since the default is filled in
            // at each call.
            return std::vector<std::string>{
                "CREATE FUNCTION plus(x int, y int DEFAULT " + fallback +
                    ") RETURNS int LANGUAGE sql IMMUTABLE RETURN x + y",
                "CREATE TABLE fn_default (id int)", "CREATE INDEX fn_default_plus ON fn_default (plus(id))"};
          },
          "1", "2",
          refusal("fn_default", "index public.fn_default_plus", "function public.plus",
                  "public.plus(integer,integer) returns integer, arguments (x integer, y integer DEFAULT 1), "
                  "language sql, immutable, called on null input, source '', body RETURN (x + y)",
                  "public.plus(integer,integer) returns integer, arguments (x integer, y integer DEFAULT 2), "
                  "language sql, immutable, called on null input, source '', body RETURN (x + y)")),
      // The body resolves x through the argument's name where it has one.
      differing(
          "fn_name",
          [](const std::string& argument) {
            // With #variable_conflict use_variable, x in the body means the argument if it has
            // that name. So seven(5) is 5 on the source, where the argument is named x, and 0 on
            // the target, where x can only be the subquery's column.
            return std::vector<std::string>{
                "CREATE FUNCTION seven(" + argument +
                    ") RETURNS int LANGUAGE plpgsql IMMUTABLE AS $$#variable_conflict use_variable\n"
                    "BEGIN RETURN (SELECT x FROM (SELECT 0 AS x) s); END$$",
                "CREATE TABLE fn_name (id int, s int GENERATED ALWAYS AS (seven(id)) STORED)"};
          },
          "x int", "int",
          refusal("fn_name", "generated column s", "function public.seven",
                  "public.seven(integer) returns integer, arguments (x integer), language plpgsql, immutable, "
                  "called on null input, source " + seven_body,
                  "public.seven(integer) returns integer, language plpgsql, immutable, called on null input, "
                  "source " + seven_body)),
      // varchar_support drops a length coercion of -1: shout(body, -1) would
      // then read body unchanged.
      differing(
          "fn_support",
          [](const std::string& support) {
            // Only the source attaches the support function. On the target the function is shown
            // without a support line, so shown_function's plain form fits it.
            std::vector<std::string> ddl = {sql_function("shout", "(text, int) RETURNS text", "SELECT upper($1)")};
            // The target's empty text skips the ALTER entirely instead of running a statement with
            // nothing after SUPPORT.
            if (!support.empty()) ddl.push_back("ALTER FUNCTION shout(text, int) SUPPORT " + support);
            ddl.push_back(
                "CREATE TABLE fn_support (body text, loud text GENERATED ALWAYS AS (shout(body, -1)) STORED)");
            return ddl;
          },
          "pg_catalog.varchar_support", "",
          refusal("fn_support", "generated column loud", "function public.shout",
                  "public.shout(text,integer) returns text, language sql, immutable, strict, support "
                  "varchar_support(internal), source 'SELECT upper($1)'",
                  shown_function("shout(text,integer)", "text", "SELECT upper($1)"))),
      // Types that only an expression uses, reached through its
      // dependencies: the target would refuse the source's rows.
      differing(
          "enum_check",
          [](const std::string& labels) {
            // The enum appears only in the CHECK's casts. On the source 'low' sorts before 'mid',
            // so s = 'low' passes. On the target the order is mid, low, high, so 'low' sorts after
            // 'mid' and the same row would fail.
            return std::vector<std::string>{
                "CREATE TYPE lvl AS ENUM (" + labels + ")",
                "CREATE TABLE enum_check (s text CONSTRAINT enum_check_s CHECK (s::lvl <= 'mid'::lvl))"};
          },
          "'low', 'mid', 'high'", "'mid', 'low', 'high'",
          refusal("enum_check", "constraint enum_check_s", "enum type public.lvl", "labels 'low', 'mid', 'high'",
                  "labels 'mid', 'low', 'high'")),
      differing(
          "domain_check",
          [](const std::string& least) {
            // The domain is reached only through the CHECK's cast to posint. v = 5 passes the
            // source's VALUE > 0 but fails the target's VALUE > 10. The refusal shows the
            // constraint in the server's deparsed form with doubled parentheses.
            return std::vector<std::string>{
                "CREATE DOMAIN posint AS int CHECK (VALUE > " + least + ")",
                "CREATE TABLE domain_check (v int CONSTRAINT domain_check_v CHECK (v::posint IS NOT NULL))"};
          },
          "0", "10",
          refusal("domain_check", "constraint domain_check_v", "domain public.posint",
                  "over integer CHECK ((VALUE > 0))", "over integer CHECK ((VALUE > 10))")),
      differing(
          "comp_check",
          [](const std::string& second) {
            // The composite type is reached only through the cast of text to duo. s = '(1,2.5)'
            // fails on the source, where 2.5 is not a valid integer, but is accepted on the
            // target, where b is numeric(3,1).
            return std::vector<std::string>{
                "CREATE TYPE duo AS (a int, b " + second + ")",
                "CREATE TABLE comp_check (s text CONSTRAINT comp_check_s CHECK ((s::duo).a > 0))"};
          },
          "int", "numeric(3,1)",
          refusal("comp_check", "constraint comp_check_s", "composite type public.duo", "fields (integer, integer)",
                  "fields (integer, numeric(3,1))")),
      // Through the constraint of the column's domain.
      differing(
          "enum_domain",
          [](const std::string& labels) {
            // The enum sits two steps away from the table: column n has the domain, and the
            // domain's CHECK casts to shade. n = 'light' fails the source's check, where light
            // sorts before dark, but passes the target's, where dark comes first.
            return std::vector<std::string>{
                "CREATE TYPE shade AS ENUM (" + labels + ")",
                "CREATE DOMAIN shade_name AS text CHECK (VALUE::shade >= 'dark')",
                "CREATE TABLE enum_domain (n shade_name)"};
          },
          "'light', 'dark'", "'dark', 'light'",
          refusal("enum_domain", "column n", "enum type public.shade", "labels 'light', 'dark'",
                  "labels 'dark', 'light'")),
      // Through the result type of the key's function: a partition key over
      // an enum routes rows by the labels' order.
      differing(
          "pe_low",
          [](const std::string& labels) {
            // The enum is reached through to_tier's result type. Range bounds from 'low' to 'mid'
            // hold only 'low' on the source, but hold both 'low' and 'high' on the target, where
            // high sorts before mid.
            return std::vector<std::string>{
                "CREATE TYPE tier AS ENUM (" + labels + ")",
                sql_function("to_tier", "(text) RETURNS tier", "SELECT $1::tier"),
                "CREATE TABLE pe (s text) PARTITION BY RANGE (to_tier(s))",
                "CREATE TABLE pe_low PARTITION OF pe FOR VALUES FROM ('low') TO ('mid')"};
          },
          "'low', 'mid', 'high'", "'low', 'high', 'mid'",
          refusal("pe_low", "partition key of its parent", "enum type public.tier", "labels 'low', 'mid', 'high'",
                  "labels 'low', 'high', 'mid'")),
      // A base type whole: the same bytes read as 'hello' on one side and
      // as '\x68656c6c6f' on the other.
      differing(
          "base_io",
          [](const std::string& kind) {
            // The type's attributes are the same on both sides, and the input function keeps the
            // name blob_in on each. What differs is its internal source, so the refusal names blob
            // as the user and blob_in as the differing function.
            return base_type("blob", kind, "LIKE = text", {"CREATE TABLE base_io (id int, b blob)"});
          },
          "text", "bytea",
          refusal("base_io", "base type public.blob", "function public.blob_in",
                  "public.blob_in(cstring) returns public.blob, language internal, immutable, strict, source "
                  "'textin'",
                  "public.blob_in(cstring) returns public.blob, language internal, immutable, strict, source "
                  "'byteain'")),
      // Used by a CHECK alone, so that no column holds its values.
      differing(
          "base_byval",
          [](const std::string& by_value) {
            // PASSEDBYVALUE is appended only for the source, giving "passed by value" against
            // "passed by reference". Both sides use a fixed length of 4 and int4 alignment, which
            // is printed as alignment i.
            return base_type("quad", "int4", "INTERNALLENGTH = 4, ALIGNMENT = int4" + by_value,
                             {"CREATE TABLE base_byval (s text CONSTRAINT base_byval_s CHECK (s::quad IS NOT NULL))"});
          },
          ", PASSEDBYVALUE", "",
          refusal("base_byval", "constraint base_byval_s", "base type public.quad",
                  base_definition("quad", "4, alignment i, passed by value, storage plain"),
                  base_definition("quad", "4, alignment i, passed by reference, storage plain"))),
      // The array delimiter: the source's CHECK holds for '{a;b}', which
      // the target prints '{a,b}'.
      differing(
          "base_delim",
          [](const std::string& delimiter) {
            // The source adds DELIMITER = ';' after LIKE = text, while the target keeps the comma;
            // base_definition prints it last. The column is an array of dl, so the delimiter
            // applies to the array's text form.
            return base_type("dl", "text", "LIKE = text" + delimiter,
                             {"CREATE TABLE base_delim (b dl[] CONSTRAINT base_delim_b CHECK (b::text NOT LIKE '%,%'))"});
          },
          ", DELIMITER = ';'", "",
          refusal("base_delim", "column b", "base type public.dl",
                  base_definition("dl", "-1, alignment i, passed by reference, storage extended", ";"),
                  base_definition("dl", "-1, alignment i, passed by reference, storage extended"))),
      // Used by an index predicate.
      differing(
          "base_storage",
          [](const std::string& storage) {
            // The two sides differ only in STORAGE, plain against extended. Every other attribute,
            // including variable length and int alignment, matches in the expected text.
            return base_type("pack", "text", "INTERNALLENGTH = variable, STORAGE = " + storage,
                             {"CREATE TABLE base_storage (s text)",
                              "CREATE INDEX base_storage_s ON base_storage (s) WHERE s::pack IS NOT NULL"});
          },
          "plain", "extended",
          refusal("base_storage", "index public.base_storage_s", "base type public.pack",
                  base_definition("pack", "-1, alignment i, passed by reference, storage plain"),
                  base_definition("pack", "-1, alignment i, passed by reference, storage extended"))),
      // The server orders an array by its element type's default btree
      // class: a GIN index built under the reversed one finds nothing here.
      // The class is there on both sides, the default on one only.
      differing(
          "default_btree",
          [](const std::string& is_default) {
            // is_default carries its own trailing space, so the statement reads "rank_rev DEFAULT
            // FOR TYPE" on the source and "rank_rev FOR TYPE" on the target. The class exists on
            // both sides, and the refusal prints the source's default class in full against
            // "none".
            return std::vector<std::string>{
                "CREATE TYPE rank AS ENUM ('low', 'mid', 'high')",
                sql_function("rank_rev_cmp", "(rank, rank) RETURNS int", "SELECT enum_cmp($2, $1)"),
                "CREATE OPERATOR CLASS rank_rev " + is_default + "FOR TYPE rank USING btree AS " +
                    kReversedEnumOperators + ", FUNCTION 1 rank_rev_cmp(rank, rank)",
                "CREATE TABLE default_btree (ranks rank[])",
                "CREATE INDEX default_btree_ranks ON default_btree USING gin (ranks)"};
          },
          "DEFAULT ", "",
          refusal("default_btree", "column ranks", "default btree operator class of type public.rank",
                  "public.rank_rev, for type public.rank, family public.rank_rev, operators 1 >(anyenum,anyenum), "
                  "2 >=(anyenum,anyenum), 3 =(anyenum,anyenum), 4 <=(anyenum,anyenum), 5 <(anyenum,anyenum), "
                  "functions 1 (public.rank, public.rank) public.rank_rev_cmp(public.rank,public.rank)",
                  "none")),
      // Arrays hash through their element type's default hash class, whose
      // functions compare by definition.
      differing(
          "default_hash",
          [](const std::string& body) {
            // The hash class is the default on both sides; only the body of tag_hash differs. On
            // the target, hashing upper($1::text) gives a different hash from the source's for the
            // same label.
            return std::vector<std::string>{
                "CREATE TYPE tag AS ENUM ('a', 'b')",
                sql_function("tag_hash", "(tag) RETURNS int", body),
                "CREATE OPERATOR CLASS tag_ops DEFAULT FOR TYPE tag USING hash AS OPERATOR 1 = (anyenum, anyenum), "
                "FUNCTION 1 tag_hash(tag)",
                "CREATE TABLE default_hash (tags tag[])",
                "CREATE INDEX default_hash_tags ON default_hash USING hash (tags)"};
          },
          "SELECT hashtext($1::text)", "SELECT hashtext(upper($1::text))",
          refusal("default_hash", "column tags", "function public.tag_hash",
                  shown_function("tag_hash(public.tag)", "integer", "SELECT hashtext($1::text)"),
                  shown_function("tag_hash(public.tag)", "integer", "SELECT hashtext(upper($1::text))"))),
      // The server's own text search objects and collations, as a
      // superuser may change them and another C library or ICU records.
      differing(
          "dict_builtin",
          [](const std::string& change) {
            // The table and index are the same on both sides. Only the source appends the change
            // to the server's own german_stem dictionary.
            std::vector<std::string> ddl = {"CREATE TABLE dict_builtin (w text)",
                                            "CREATE INDEX dict_builtin_w ON dict_builtin "
                                            "(ts_lexize('german_stem'::regdictionary, w))"};
            // The target's empty text adds nothing, so its german_stem keeps the german stopword
            // list that the refusal shows.
            if (!change.empty()) ddl.push_back(change);
            return ddl;
          },
          "ALTER TEXT SEARCH DICTIONARY german_stem (StopWords = english)", "",
          refusal("dict_builtin", "index public.dict_builtin_w", "text search dictionary pg_catalog.german_stem",
                  "template pg_catalog.snowball, language = 'german', stopwords = 'english'",
                  "template pg_catalog.snowball, language = 'german', stopwords = 'german'")),
      differing(
          "coll_builtin",
          [](const std::string& change) {
            // The collation is the server's own, quoted because its name contains dashes. Only the
            // source gets the UPDATE that sets its recorded version to '1'.
            std::vector<std::string> ddl = {"CREATE TABLE coll_builtin (a text COLLATE \"af-NA-x-icu\")",
                                            "CREATE INDEX coll_builtin_a ON coll_builtin (a)"};
            // On the target no statement is added, so the refusal prints the version read by the
            // version lambda.
            if (!change.empty()) ddl.push_back(change);
            return ddl;
          },
          "UPDATE pg_collation SET collversion = '1' WHERE collname = 'af-NA-x-icu'", "",
          refusal("coll_builtin", "column a", "collation pg_catalog.\"af-NA-x-icu\"", icu("'1'"), icu(icu_version))),
      differing(
          "coll_range",
          [](const std::string& change) {
            // The server's own sv_SE collation is reached only through the range type, so the
            // refusal blames svrange rather than a column.
            std::vector<std::string> ddl = {"CREATE TYPE svrange AS RANGE (subtype = text, collation = \"sv_SE\")",
                                            "CREATE TABLE coll_range (r svrange)"};
            if (!change.empty()) ddl.push_back(change);
            return ddl;
          },
          "UPDATE pg_collation SET collversion = '1' WHERE collname = 'sv_SE'", "",
          refusal("coll_range", "range type public.svrange", "collation pg_catalog.\"sv_SE\"", sv("'1'"),
                  sv(sv_version))),
  };
  // The enum, domain, composite, base type, default class and built-in object cases all run here
  // with their expected refusals.
  expect_imports(cases);

  // A built-in configuration whose words the source maps otherwise: its
  // whole mapping is shown, asciiword (1) and word (2) differ.
  ASSERT_TRUE(on_source({"ALTER TEXT SEARCH CONFIGURATION english ALTER MAPPING FOR asciiword, word WITH simple"}));
  // The same table and GIN index are made on both sides after the source's configuration has been
  // changed. Only the configuration differs.
  ASSERT_TRUE(on_both({"CREATE TABLE ts_builtin (body text)",
                       "CREATE INDEX ts_builtin_body ON ts_builtin USING gin (to_tsvector('english', body))"}));
  // The single table is imported outside expect_imports, because only parts of the message are
  // checked below.
  const auto r = import({"ts_builtin"});
  // The import must fail with a server error; the client-side error text is printed if it does
  // not.
  ASSERT_TRUE(r.server_error.has_value()) << r.error;
  const std::string& text = r.server_error->primary;
  // Only the start of the message is fixed. It runs through the remote side's first three token
  // types, all mapped to simple, and leaves the rest of the long mapping unchecked.
  EXPECT_TRUE(text.starts_with("Table public.ts_builtin cannot be imported: index public.ts_builtin_body uses text "
                               "search configuration pg_catalog.english, whose definition differs on the two "
                               "servers.\nRemote server:\nparser pg_catalog.\"default\", token types to "
                               "dictionaries 1:1 pg_catalog.simple, 2:1 pg_catalog.simple, 3:1 pg_catalog.simple"))
      << text;
  // The local side must show token types 1 and 2 still on english_stem and type 3 on simple, found
  // anywhere after the "Local server:" line.
  EXPECT_NE(text.find("\nLocal server:\nparser pg_catalog.\"default\", token types to dictionaries "
                      "1:1 pg_catalog.english_stem, 2:1 pg_catalog.english_stem, 3:1 pg_catalog.simple"),
            std::string::npos)
      << text;
  // The refused import must not leave a hand-over recorded either.
  EXPECT_EQ(pair().hand_overs().size(), 0u);
}

// The same objects pass, and those that only expressions use need not
// have the same OIDs: the target makes one object more before them, the
// source after. The type of a column keeps its OIDs, which the columns'
// comparison holds to.
TEST_F(ImportUsedObjects, TheSameObjectsOfExpressionsImportUnderOtherOids) {
  // blob is the column type of same_expr.b. It is created before the spacer on both sides, so its
  // OIDs match, as the columns' comparison requires.
  const std::vector<std::string> column_types = base_type("blob", "text", "LIKE = text", {});
  // lvl's reversed class is its default. GREATEST(s::lvl, 'low') therefore picks 'low' for both
  // 'low' and 'mid', while the <= check uses the enum operators directly, and mid <= mid holds.
  // The index key plus(id, 2) overrides the default, while the generated column plus(id) uses it.
  const std::vector<std::string> objects = {
      "CREATE TYPE lvl AS ENUM ('low', 'mid', 'high')",
      sql_function("lvl_rev_cmp", "(lvl, lvl) RETURNS int", "SELECT enum_cmp($2, $1)"),
      "CREATE OPERATOR CLASS lvl_rev DEFAULT FOR TYPE lvl USING btree AS " + kReversedEnumOperators +
          ", FUNCTION 1 lvl_rev_cmp(lvl, lvl)",
      "CREATE DOMAIN posint AS int CHECK (VALUE > 0)",
      "CREATE FUNCTION plus(x int, y int DEFAULT 1) RETURNS int LANGUAGE sql IMMUTABLE RETURN x + y",
      "ALTER FUNCTION plus(int, int) SUPPORT pg_catalog.varchar_support",
      "CREATE TABLE same_expr (id int, s text, b blob, p int GENERATED ALWAYS AS (plus(id)) STORED, "
      "c text COLLATE \"af-NA-x-icu\", "
      "CHECK (s::lvl <= 'mid'::lvl), CHECK (GREATEST(s::lvl, 'low') = 'low'), CHECK (id::posint IS NOT NULL))",
      "CREATE INDEX same_expr_plus ON same_expr (plus(id, 2))",
      "CREATE INDEX same_expr_c ON same_expr (c)",
      "CREATE INDEX same_expr_ts ON same_expr USING gin (to_tsvector('english', s))",
  };
  // The spacer here is an enum, so it takes up both a type OID and an enum label OID, shifting
  // lvl's label OIDs as well as the type OIDs.
  const std::string spacer = "CREATE TYPE spacer AS ENUM ('a')";
  std::vector<std::string> source = column_types;
  source.insert(source.end(), objects.begin(), objects.end());
  // Even g gives 'low' and odd g gives 'mid', which meets all three CHECKs. posint needs id > 0,
  // which holds from g = 1. b holds 'hello' as blob's text input, and c starts with 'Ä' for the
  // ICU collation index.
  source.push_back("INSERT INTO same_expr (id, s, b, c) SELECT g, CASE WHEN g % 2 = 0 THEN 'low' ELSE 'mid' END, "
                   "'hello', 'Ä' || g FROM generate_series(1, 300) g");
  source.push_back(spacer);
  std::vector<std::string> target = column_types;
  target.push_back(spacer);
  // The target's spacer comes before every object used only by expressions, so each of them is
  // created one statement later than on the source.
  target.insert(target.end(), objects.begin(), objects.end());
  expect_imports({{"same_expr", source, target, ""}});
  // Each query is checked on both sides. The type OIDs of lvl and posint, lvl's lowest label OID
  // and lvl_rev's class OID must all differ for the successful import to show that these objects
  // are matched by definition.
  for (const std::string oid : {"SELECT 'lvl'::regtype::oid", "SELECT 'posint'::regtype::oid",
                                "SELECT min(oid) FROM pg_enum WHERE enumtypid = 'lvl'::regtype",
                                "SELECT oid FROM pg_opclass WHERE opcname = 'lvl_rev'"})
    EXPECT_NE(value(pair().source(), oid), value(pair().target(), oid)) << oid;
}

}  // namespace
}  // namespace extension_tests
