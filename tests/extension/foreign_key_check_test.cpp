// partial_import and the foreign keys touching the listed tables, through
// partitions too: a key between listed tables that the remote server enforces
// identically and validated lets the import go on; any other refuses it,
// before anything is written, with a repair script that the server accepts
// block by block around a second import.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCountStatement = "SELECT COUNT(*) as cnt\nFROM pg_catalog.pg_constraint";

// The reminder box between the first block and the second.
const std::string kBox = std::string(84, '-') +
                         "\n---- Here you must run the \"partial_import\" procedure with the same parameters, ----"
                         "\n---- that you used this time." +
                         std::string(51, ' ') + "----\n" + std::string(84, '-');

// The head of every refusal for n keys.
std::string refusal_head(int n) {
  return "Input tables list refer to " + std::to_string(n) +
         " foreign keys, which not import from remote server.\n"
         "For guarantee reference integrity you must drop this foreign keys before running\n"
         "partial import and recreate it when done in an \"not valid\" state, and than try validate.\n"
         "The scripts below will help you perform the described actions.\n";
}

// The three blocks of a refusal, each from its BEGIN to its END.
struct RepairScript {
  std::string drop, recreate, validate;
};

std::optional<RepairScript> repair_script(const std::string& text) {
  std::vector<std::string> blocks;
  std::size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    const auto begin = text.find("BEGIN;", from);
    const auto end = begin == std::string::npos ? begin : text.find("\nEND;", begin);
    if (end == std::string::npos) return std::nullopt;
    blocks.push_back(text.substr(begin, end + 5 - begin));
    from = end + 5;
  }
  return RepairScript{blocks[0], blocks[1], blocks[2]};
}

// The statements of a block: its lines after BEGIN and its comment, up to END.
std::vector<std::string> statement_lines(const std::string& block) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= block.size()) {
    auto end = block.find('\n', from);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(from, end - from);
    if (!line.empty() && line != "BEGIN;" && line != "END;" && !line.starts_with("  --")) lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

class ForeignKeyCheck : public ImportPairTest {
 protected:

  static testsupport::QueryResult run(ExtensionCluster& cluster, const std::string& sql) {
    return cluster.connect()->query(sql, kQueryTimeout);
  }
  static void must(ExtensionCluster& cluster, const std::string& sql) {
    auto r = run(cluster, sql);
    ASSERT_TRUE(r.ok) << sql << ": " << r.error;
  }
  void on_source(const std::string& sql) { must(pair().source(), sql); }
  void on_target(const std::string& sql) { must(pair().target(), sql); }
  void on_both(const std::string& sql) {
    on_source(sql);
    on_target(sql);
  }

  testsupport::QueryResult import(const std::vector<std::string>& tables) {
    return run(pair().target(), pair().import_statement(tables));
  }
  // An import that must go through to the hand-over.
  void imports(const std::vector<std::string>& tables) {
    const std::size_t before = pair().hand_overs().size();
    auto r = import(tables);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.scalar(), "0");
    EXPECT_EQ(pair().hand_overs().size(), before + 1);
  }
  // An import that must be refused over foreign keys; the refusal's text.
  std::string refusal(const std::vector<std::string>& tables) {
    const std::size_t before = pair().hand_overs().size();
    auto r = import(tables);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(pair().hand_overs().size(), before) << "PartialLogUpdate was called";
    if (!r.server_error) {
      ADD_FAILURE() << "no server error: " << r.error;
      return "";
    }
    EXPECT_EQ(r.server_error->severity, "ERROR");
    EXPECT_TRUE(r.server_error->primary.starts_with("Input tables list refer to ")) << r.server_error->primary;
    return r.server_error->primary;
  }

  std::vector<std::string> prepared_remotely() { return pair().proxy().record().texts("parse"); }
  std::size_t count_statements_prepared() {
    const auto parsed = prepared_remotely();
    return static_cast<std::size_t>(std::count_if(parsed.begin(), parsed.end(), [](const std::string& s) {
      return s.starts_with(kCountStatement);
    }));
  }

  // After a refusal: no replication connection, no relation file under a
  // temporary name, no scratch directory.
  void expect_nothing_written() {
    for (const std::string& p : pair().proxy().record().texts("startup"))
      EXPECT_FALSE(p.starts_with("replication=")) << p;
    const fs::path data = pair().target().data_dir();
    for (const auto& entry : fs::recursive_directory_iterator(data / "base")) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.size() > 1 && name[0] == 't' && std::isdigit(static_cast<unsigned char>(name[1])))
          << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(data / "pg_wal")) {
      if (entry.is_directory()) {
        EXPECT_EQ(entry.path().filename(), "archive_status");
      }
    }
  }

  // Runs a block of the repair script as the user would, in one go; the
  // server's error, or "" when it went through. PQexec gives the result of
  // the statement that failed, or of the last one.
  std::string block_error(const std::string& block) {
    PGconn* conn = PQconnectdb(pair().target().conninfo().c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      const std::string error = PQerrorMessage(conn);
      PQfinish(conn);
      return "no connection: " + error;
    }
    PGresult* res = PQexec(conn, block.c_str());
    const std::string error = PQresultStatus(res) == PGRES_COMMAND_OK ? "" : PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    return error;
  }
  void run_block(const std::string& block) { EXPECT_EQ(block_error(block), "") << block; }

  std::string convalidated(const std::string& conname) {
    auto r = run(pair().target(), "SELECT convalidated FROM pg_catalog.pg_constraint WHERE conname = " +
                                      quote_literal(conname));
    EXPECT_TRUE(r.ok) << r.error;
    return r.scalar();
  }
};

TEST_F(ForeignKeyCheck, NoKeyTouchingTheListPreparesNothingRemotely) {
  on_both("CREATE TABLE plain (id int PRIMARY KEY, note text)");
  on_both("CREATE TABLE parent (id int PRIMARY KEY)");
  on_both("CREATE TABLE child (id int PRIMARY KEY, parent_id int REFERENCES parent(id))");
  on_target("INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1, 1)");
  imports({"public.plain"});
  // The verification itself prepared its statements through the proxy.
  EXPECT_FALSE(prepared_remotely().empty());
  EXPECT_EQ(count_statements_prepared(), 0u);
}

TEST_F(ForeignKeyCheck, AKeyOfAnotherTableReferencingTheListRefusesWithTheScript) {
  on_both("CREATE TABLE customers (id int PRIMARY KEY)");
  on_both(
      "CREATE TABLE orders (id int PRIMARY KEY, customer_id int CONSTRAINT fk_order_customer REFERENCES "
      "customers(id))");
  on_target("INSERT INTO customers VALUES (1), (2); INSERT INTO orders VALUES (10, 1), (11, 2)");

  EXPECT_EQ(refusal({"public.customers"}),
            refusal_head(1) +
                "\n"
                "BEGIN;\n"
                "  -- This code will drop all interfering foreign keys --\n"
                "  ALTER TABLE IF EXISTS ONLY public.orders DROP CONSTRAINT IF EXISTS fk_order_customer;\n"
                "END;\n"
                "\n" +
                kBox +
                "\n"
                "\n"
                "BEGIN;\n"
                "  -- This code will recreate previously deleted foreign keys in an \"not valid\" state --\n"
                "  ALTER TABLE ONLY public.orders\n"
                "    ADD CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES public.customers(id) "
                "NOT VALID;\n"
                "END;\n"
                "\n"
                "BEGIN;\n"
                "  -- This code will try validate previously deleted and after recreated foreign keys --\n"
                "  ALTER TABLE IF EXISTS ONLY public.orders VALIDATE CONSTRAINT fk_order_customer;\n"
                "END;\n");
  expect_nothing_written();
  // A key of a table outside the list costs no remote statement.
  EXPECT_EQ(count_statements_prepared(), 0u);
  EXPECT_EQ(run(pair().target(), "SELECT count(*) FROM orders").scalar(), "2") << "the session goes on";
}

TEST_F(ForeignKeyCheck, AListedTablesKeyPassesOnlyWithAValidatedRemoteTwin) {
  on_both("CREATE TABLE customers (id int PRIMARY KEY)");
  on_both("CREATE TABLE orders (id int PRIMARY KEY, customer_id int)");
  on_target("ALTER TABLE orders ADD CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES customers(id)");
  const std::vector<std::string> both{"public.customers", "public.orders"};

  struct Case {
    std::string remote_key;  // how the source holds the key
    bool passes;
  };
  const Case cases[] = {
      {"ADD CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES customers(id)", true},
      {"ADD CONSTRAINT other_name FOREIGN KEY (customer_id) REFERENCES customers(id)", true},
      {"ADD CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES customers(id) NOT VALID", false},
      {"ADD CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES customers(id) ON DELETE CASCADE",
       false},
  };
  std::size_t prepared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote_key);
    on_source("ALTER TABLE orders DROP CONSTRAINT IF EXISTS fk_order_customer, DROP CONSTRAINT IF EXISTS other_name, " +
              c.remote_key);
    if (c.passes) {
      imports(both);
    } else {
      const std::string text = refusal(both);
      EXPECT_TRUE(text.starts_with(refusal_head(1))) << text;
      EXPECT_NE(text.find("ALTER TABLE IF EXISTS ONLY public.orders DROP CONSTRAINT IF EXISTS fk_order_customer;"),
                std::string::npos)
          << text;
    }
    // Prepared once per comparison: one key of a listed table. An import that
    // goes through compares twice, before the backup and after it.
    prepared += c.passes ? 2 : 1;
    EXPECT_EQ(count_statements_prepared(), prepared);
  }
}

// The imported rows would reference the remote table's rows, and the local
// table they must match is not replaced: a key to a table outside the list
// interferes even where the remote side holds it identically and validated.
// The validate block then checks it against the rows the import left.
TEST_F(ForeignKeyCheck, AKeyToATableOutsideTheListInterferes) {
  on_both("CREATE TABLE customers (id int PRIMARY KEY)");
  on_both(
      "CREATE TABLE orders (id int PRIMARY KEY, customer_id int CONSTRAINT fk_order_customer REFERENCES "
      "customers(id))");
  on_target("INSERT INTO customers VALUES (1); INSERT INTO orders VALUES (10, 1)");

  const std::string text = refusal({"public.orders"});
  EXPECT_TRUE(text.starts_with(refusal_head(1))) << text;
  auto script = repair_script(text);
  ASSERT_TRUE(script) << text;
  EXPECT_EQ(statement_lines(script->drop),
            std::vector<std::string>{
                "  ALTER TABLE IF EXISTS ONLY public.orders DROP CONSTRAINT IF EXISTS fk_order_customer;"});
  EXPECT_EQ(statement_lines(script->recreate),
            (std::vector<std::string>{"  ALTER TABLE ONLY public.orders",
                                      "    ADD CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES "
                                      "public.customers(id) NOT VALID;"}));
  EXPECT_EQ(statement_lines(script->validate),
            std::vector<std::string>{
                "  ALTER TABLE IF EXISTS ONLY public.orders VALIDATE CONSTRAINT fk_order_customer;"});
  expect_nothing_written();
  EXPECT_EQ(count_statements_prepared(), 0u) << "nothing to ask the remote side";

  run_block(script->drop);
  // The stand-in's hand-over replaces no rows: this one stands for an
  // imported order of a customer that the target lacks.
  on_target("INSERT INTO orders VALUES (11, 2)");
  imports({"public.orders"});
  run_block(script->recreate);
  EXPECT_EQ(convalidated("fk_order_customer"), "f");
  EXPECT_NE(block_error(script->validate).find("violates foreign key constraint \"fk_order_customer\""),
            std::string::npos);
  on_target("DELETE FROM orders WHERE id = 11");
  run_block(script->validate);
  EXPECT_EQ(convalidated("fk_order_customer"), "t");
  // The key is back, so the next import is refused again.
  EXPECT_TRUE(refusal({"public.orders"}).starts_with(refusal_head(1)));
}

// A key to a partitioned table has a child key per partition of it, and a
// partitioned table's key a child key on each of its partitions; importing a
// partition replaces rows that those touch. The refusal names each top-level
// key once, on its own table, and its blocks run as written.
TEST_F(ForeignKeyCheck, KeysThroughPartitionsAreNamedByTheirTopLevelKey) {
  on_both("CREATE TABLE cust (id int PRIMARY KEY) PARTITION BY RANGE (id)");
  on_both("CREATE TABLE cust_1 PARTITION OF cust FOR VALUES FROM (0) TO (100)");
  on_both("CREATE TABLE cust_2 PARTITION OF cust FOR VALUES FROM (100) TO (200)");
  on_both("CREATE TABLE ord (id int PRIMARY KEY, cid int CONSTRAINT ord_cust REFERENCES cust(id))");
  on_both("CREATE TABLE ev (id int, cid int CONSTRAINT ev_cust REFERENCES cust(id)) PARTITION BY RANGE (id)");
  on_both("CREATE TABLE ev_1 PARTITION OF ev FOR VALUES FROM (0) TO (100)");
  on_both("CREATE TABLE ev_2 PARTITION OF ev FOR VALUES FROM (100) TO (200)");
  on_target(
      "INSERT INTO cust VALUES (1), (150); INSERT INTO ord VALUES (1, 1), (2, 150); "
      "INSERT INTO ev VALUES (1, 150), (120, 1)");

  const std::string drop_ord = "  ALTER TABLE IF EXISTS ONLY public.ord DROP CONSTRAINT IF EXISTS ord_cust;";
  const std::string drop_ev = "  ALTER TABLE IF EXISTS ONLY public.ev DROP CONSTRAINT IF EXISTS ev_cust;";
  struct Case {
    std::vector<std::string> tables;
    std::vector<std::string> drops;
  };
  const Case cases[] = {
      // Referenced through its partitioned table, by ord and by ev.
      {{"public.cust_1"}, {drop_ev, drop_ord}},
      // Its own key, inherited from ev, to a table outside the list.
      {{"public.ev_1"}, {drop_ev}},
      // Both: ev_cust touches each of them and is named once.
      {{"public.ev_1", "public.cust_1"}, {drop_ev, drop_ord}},
      // Every partition of both ends listed: ev_cust still lives on ev, which
      // cannot be listed, so it is no key between listed tables.
      {{"public.ev_1", "public.ev_2", "public.cust_1", "public.cust_2"}, {drop_ev, drop_ord}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables.back());
    const std::string text = refusal(c.tables);
    EXPECT_TRUE(text.starts_with(refusal_head(static_cast<int>(c.drops.size())))) << text;
    auto script = repair_script(text);
    ASSERT_TRUE(script) << text;
    EXPECT_EQ(statement_lines(script->drop), c.drops);
  }
  expect_nothing_written();

  const std::vector<std::string> both{"public.ev_1", "public.cust_1"};
  auto script = repair_script(refusal(both));
  ASSERT_TRUE(script);
  EXPECT_EQ(statement_lines(script->recreate),
            (std::vector<std::string>{
                "  ALTER TABLE public.ev", "    ADD CONSTRAINT ev_cust FOREIGN KEY (cid) REFERENCES public.cust(id);",
                "  ALTER TABLE ONLY public.ord",
                "    ADD CONSTRAINT ord_cust FOREIGN KEY (cid) REFERENCES public.cust(id) NOT VALID;"}));
  EXPECT_EQ(statement_lines(script->validate),
            (std::vector<std::string>{"  ALTER TABLE IF EXISTS ONLY public.ev VALIDATE CONSTRAINT ev_cust;",
                                      "  ALTER TABLE IF EXISTS ONLY public.ord VALIDATE CONSTRAINT ord_cust;"}));
  run_block(script->drop);
  EXPECT_EQ(run(pair().target(), "SELECT count(*) FROM pg_catalog.pg_constraint WHERE contype = 'f' AND conrelid IN "
                                 "('ord'::regclass, 'ev'::regclass, 'ev_1'::regclass, 'ev_2'::regclass)")
                .scalar(),
            "0")
      << "the drop block leaves no child key behind";
  imports(both);
  run_block(script->recreate);
  run_block(script->validate);
  EXPECT_EQ(run(pair().target(),
                "SELECT string_agg(conrelid::regclass::text || ':' || convalidated, ',' ORDER BY "
                "conrelid::regclass::text) FROM pg_catalog.pg_constraint WHERE conname IN ('ord_cust', 'ev_cust')")
                .scalar(),
            "ev:true,ev_1:true,ev_2:true,ord:true");
  // The keys are back, so the next import is refused again.
  EXPECT_TRUE(refusal(both).starts_with(refusal_head(2)));
}

TEST_F(ForeignKeyCheck, APartitionedOwnerIsRecreatedWithoutOnlyAndValidated) {
  on_both("CREATE TABLE customers (id int PRIMARY KEY)");
  on_both(
      "CREATE TABLE events (id int, customer_id int CONSTRAINT events_customer REFERENCES customers(id)) "
      "PARTITION BY RANGE (id)");
  on_both("CREATE TABLE events_low PARTITION OF events FOR VALUES FROM (0) TO (100)");
  on_both("CREATE TABLE events_high PARTITION OF events FOR VALUES FROM (100) TO (200)");
  on_target("INSERT INTO customers VALUES (1); INSERT INTO events VALUES (5, 1), (150, 1)");

  const std::string text = refusal({"public.customers"});
  auto script = repair_script(text);
  ASSERT_TRUE(script) << text;
  EXPECT_EQ(statement_lines(script->drop),
            std::vector<std::string>{
                "  ALTER TABLE IF EXISTS ONLY public.events DROP CONSTRAINT IF EXISTS events_customer;"});
  EXPECT_EQ(statement_lines(script->recreate),
            (std::vector<std::string>{"  ALTER TABLE public.events",
                                      "    ADD CONSTRAINT events_customer FOREIGN KEY (customer_id) REFERENCES "
                                      "public.customers(id);"}));
  EXPECT_EQ(statement_lines(script->validate),
            std::vector<std::string>{
                "  ALTER TABLE IF EXISTS ONLY public.events VALIDATE CONSTRAINT events_customer;"});

  // The server takes every block; the key comes back on the partitions too.
  run_block(script->drop);
  imports({"public.customers"});
  run_block(script->recreate);
  run_block(script->validate);
  EXPECT_EQ(run(pair().target(),
                "SELECT string_agg(conrelid::regclass::text || ':' || convalidated, ',' ORDER BY conrelid::regclass::text) "
                "FROM pg_catalog.pg_constraint WHERE conname = 'events_customer'")
                .scalar(),
            "events:true,events_high:true,events_low:true");
}

// Upper case, a reserved word, a blank and a double quote in schema, table and
// key names; one key of the listed table (referencing itself, its remote twin
// not validated) and one of another table. The blocks, run as the text says
// with the import in between, leave both keys validated.
TEST_F(ForeignKeyCheck, HostileNamesAreQuotedAndTheScriptRestoresValidatedKeys) {
  on_both("CREATE SCHEMA \"Sales \"\"EU\"\"\"");
  on_both("CREATE SCHEMA \"select\"");
  on_both("CREATE TABLE \"Sales \"\"EU\"\"\".\"Customer List\" (id int PRIMARY KEY, parent int)");
  on_both(
      "CREATE TABLE \"select\".\"order\" (id int PRIMARY KEY, customer int, CONSTRAINT \"Order's \"\"Customer\"\"\" "
      "FOREIGN KEY (customer) REFERENCES \"Sales \"\"EU\"\"\".\"Customer List\"(id))");
  on_target(
      "ALTER TABLE \"Sales \"\"EU\"\"\".\"Customer List\" ADD CONSTRAINT \"table\" FOREIGN KEY (parent) "
      "REFERENCES \"Sales \"\"EU\"\"\".\"Customer List\"(id)");
  on_source(
      "ALTER TABLE \"Sales \"\"EU\"\"\".\"Customer List\" ADD CONSTRAINT \"table\" FOREIGN KEY (parent) "
      "REFERENCES \"Sales \"\"EU\"\"\".\"Customer List\"(id) NOT VALID");
  on_target(
      "INSERT INTO \"Sales \"\"EU\"\"\".\"Customer List\" VALUES (1, NULL), (2, 1);"
      "INSERT INTO \"select\".\"order\" VALUES (1, 2)");
  const std::vector<std::string> list{"\"Sales \"\"EU\"\"\".\"Customer List\""};

  const std::string text = refusal(list);
  EXPECT_TRUE(text.starts_with(refusal_head(2))) << text;
  auto script = repair_script(text);
  ASSERT_TRUE(script) << text;
  const std::string listed = "\"Sales \"\"EU\"\"\".\"Customer List\"";
  const std::string other = "\"select\".\"order\"";
  const std::string other_key = "\"Order's \"\"Customer\"\"\"";
  // The listed table's own key first, although its name sorts later.
  EXPECT_EQ(statement_lines(script->drop),
            (std::vector<std::string>{
                "  ALTER TABLE IF EXISTS ONLY " + listed + " DROP CONSTRAINT IF EXISTS \"table\";",
                "  ALTER TABLE IF EXISTS ONLY " + other + " DROP CONSTRAINT IF EXISTS " + other_key + ";"}));
  EXPECT_EQ(statement_lines(script->recreate),
            (std::vector<std::string>{
                "  ALTER TABLE ONLY " + listed,
                "    ADD CONSTRAINT \"table\" FOREIGN KEY (parent) REFERENCES " + listed + "(id) NOT VALID;",
                "  ALTER TABLE ONLY " + other,
                "    ADD CONSTRAINT " + other_key + " FOREIGN KEY (customer) REFERENCES " + listed +
                    "(id) NOT VALID;"}));
  EXPECT_EQ(statement_lines(script->validate),
            (std::vector<std::string>{
                "  ALTER TABLE IF EXISTS ONLY " + listed + " VALIDATE CONSTRAINT \"table\";",
                "  ALTER TABLE IF EXISTS ONLY " + other + " VALIDATE CONSTRAINT " + other_key + ";"}));
  expect_nothing_written();

  run_block(script->drop);
  EXPECT_EQ(convalidated("table"), "");
  imports(list);
  run_block(script->recreate);
  EXPECT_EQ(convalidated("table"), "f");
  EXPECT_EQ(convalidated("Order's \"Customer\""), "f");
  run_block(script->validate);
  EXPECT_EQ(convalidated("table"), "t");
  EXPECT_EQ(convalidated("Order's \"Customer\""), "t");
}

// A key on two columns has a dependency row per column; it is still one key.
// Keys follow the list, not their names.
TEST_F(ForeignKeyCheck, KeysComeOnceEachInListOrder) {
  on_both("CREATE TABLE second (a int, b int, PRIMARY KEY (a, b))");
  on_both("CREATE TABLE first (id int PRIMARY KEY)");
  on_both("CREATE TABLE z_child (id int, a int, b int, CONSTRAINT z_key FOREIGN KEY (a, b) REFERENCES second(a, b))");
  on_both("CREATE TABLE a_child (id int, f int, CONSTRAINT a_key FOREIGN KEY (f) REFERENCES first(id))");

  const std::string text = refusal({"public.second", "public.first"});
  EXPECT_TRUE(text.starts_with(refusal_head(2))) << text;
  auto script = repair_script(text);
  ASSERT_TRUE(script) << text;
  EXPECT_EQ(statement_lines(script->drop),
            (std::vector<std::string>{"  ALTER TABLE IF EXISTS ONLY public.z_child DROP CONSTRAINT IF EXISTS z_key;",
                                      "  ALTER TABLE IF EXISTS ONLY public.a_child DROP CONSTRAINT IF EXISTS a_key;"}));
  EXPECT_EQ(statement_lines(script->recreate),
            (std::vector<std::string>{
                "  ALTER TABLE ONLY public.z_child",
                "    ADD CONSTRAINT z_key FOREIGN KEY (a, b) REFERENCES public.second(a, b) NOT VALID;",
                "  ALTER TABLE ONLY public.a_child",
                "    ADD CONSTRAINT a_key FOREIGN KEY (f) REFERENCES public.first(id) NOT VALID;"}));
  EXPECT_EQ(statement_lines(script->validate),
            (std::vector<std::string>{"  ALTER TABLE IF EXISTS ONLY public.z_child VALIDATE CONSTRAINT z_key;",
                                      "  ALTER TABLE IF EXISTS ONLY public.a_child VALIDATE CONSTRAINT a_key;"}));

  // The repair script of the two keys runs as it stands.
  run_block(script->drop);
  imports({"public.second", "public.first"});
  run_block(script->recreate);
  run_block(script->validate);
  EXPECT_EQ(convalidated("z_key"), "t");
  EXPECT_EQ(convalidated("a_key"), "t");
}

}  // namespace
}  // namespace extension_tests
