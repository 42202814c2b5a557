/*
 * Builds the ordered list of SQL commands that finishes a freshly bootstrapped data directory, and
 * runs that list in one single-user server session. Each helper appends statements, already ending
 * in ";", to a shared vector, and add then appends the empty line after each one. build_commands
 * calls the helpers in a fixed order, mixes in whole SQL files read line by line from the share
 * directory, and stops at the first file or version error. post_bootstrap takes the list that
 * ScriptsAhead prepared, starts the backend, applies the commands and waits for the backend to
 * exit. The superuser name and password reach statements only through the quoting helpers.
 */
#include "bootstrap/datadir/post_bootstrap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bootstrap/install/backend_controller.h"
#include "bootstrap/datadir/scripts_ahead.h"
#include "bootstrap/error.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/datadir/quoting.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::post_bootstrap {

namespace {

using Commands = std::vector<std::string>;

// The single-user server in -j mode ends a statement at ";" and an empty line.
std::string stmt(std::string_view text) { return std::string(text) + "\n\n"; }

// The caller's text must already end with ";", because stmt adds only the blank line.
void add(Commands& c, std::string_view text) { c.push_back(stmt(text)); }

// Deleter for the unique_ptr in load_sql_from_file, so the file is closed on every return, the
// read-error return included.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The "=r/<superuser>" entry: PUBLIC may read, granted by the superuser.
std::string public_read_acl(std::string_view superuser) {
  // For superuser admin this gives =r/"admin". add_privileges then escapes the whole entry again
  // for its E'' literal.
  return "=r/" + quoting::acl_role_name(superuser);
}

// A statement that fails is echoed on the server's standard error, which the
// user sees: the one that carries the password must never be. Under
// exit_on_error its failure is FATAL, below PANIC, so it is not echoed.
void add_password(Commands& c, std::string_view superuser, std::string_view password) {
  // The SET comes before the ALTER and the RESET after it, so only the password statement runs
  // with the raised threshold.
  add(c, "SET log_min_error_statement TO PANIC;");
  // The name is written as a quoted identifier and the password is escaped for the E'' body, so
  // neither can close its literal or the statement early.
  add(c, "ALTER USER " + quoting::sql_identifier(superuser) + " WITH PASSWORD E'" +
             quoting::sql_escape_body(password) + "';");
  add(c, "RESET log_min_error_statement;");
}

// The UPDATE runs first, so that the INSERTs after it record the ACLs it has just written as
// initial ('i') privileges in pg_init_privs.
void add_privileges(Commands& c, std::string_view superuser) {
  // Tables, views, materialized views and sequences with no ACL get PUBLIC read plus the default
  // ACL for owner oid 10. Sequences ('S') use the 's' defaults and the other kinds use 'r'. UNION
  // merges the entries and array_agg packs them into one array.
  add(c,
      "UPDATE pg_class\n"
      "\tSET relacl = (SELECT array_agg(a.acl) FROM\n"
      "\t\t(SELECT E'" + quoting::sql_escape_body(public_read_acl(superuser)) + "' as acl\n"
      "\t\t UNION SELECT unnest(pg_catalog.acldefault(\n"
      "\t\t\tCASE WHEN relkind = 'S' THEN 's' ELSE 'r' END::\"char\", 10::oid))\n"
      "\t\t) as a)\n"
      "\tWHERE relkind IN ('r', 'v', 'm', 'S') AND relacl IS NULL;");
  add(c, "GRANT USAGE ON SCHEMA pg_catalog, public TO PUBLIC;");
  add(c, "REVOKE ALL ON pg_largeobject FROM PUBLIC;");
  // Relation-level ACLs, with objsubid 0 and classoid taken from pg_class's own row.
  add(c,
      "INSERT INTO pg_init_privs\n"
      "\t(objoid, classoid, objsubid, initprivs, privtype)\n"
      "\tSELECT oid, (SELECT oid FROM pg_class WHERE relname = 'pg_class'), 0, relacl, 'i'\n"
      "\tFROM pg_class\n"
      "\tWHERE relacl IS NOT NULL AND relkind IN ('r', 'v', 'm', 'S');");
  // Column-level ACLs: one row for each column that has an attacl, with the column's attnum as
  // objsubid.
  add(c,
      "INSERT INTO pg_init_privs\n"
      "\t(objoid, classoid, objsubid, initprivs, privtype)\n"
      "\tSELECT pg_class.oid, (SELECT oid FROM pg_class WHERE relname = 'pg_class'),\n"
      "\t\tpg_attribute.attnum, pg_attribute.attacl, 'i'\n"
      "\tFROM pg_class JOIN pg_attribute ON (pg_class.oid = pg_attribute.attrelid)\n"
      "\tWHERE pg_attribute.attacl IS NOT NULL AND pg_class.relkind IN ('r', 'v', 'm', 'S');");
  // Each pair names a catalog and its ACL column. The loop emits the same initial-privileges
  // INSERT for each pair.
  static constexpr std::pair<std::string_view, std::string_view> kCatalogAcls[] = {
      {"pg_proc", "proacl"},
      {"pg_type", "typacl"},
      {"pg_language", "lanacl"},
      {"pg_largeobject_metadata", "lomacl"},
      {"pg_namespace", "nspacl"},
      {"pg_foreign_data_wrapper", "fdwacl"},
      {"pg_foreign_server", "srvacl"},
  };
  for (const auto& [catalog, acl] : kCatalogAcls) {
    std::string text = "INSERT INTO pg_init_privs\n\t(objoid, classoid, objsubid, initprivs, privtype)\n\tSELECT oid, ";
    // For {pg_proc, proacl} this yields "(SELECT oid FROM pg_class WHERE relname = 'pg_proc'), 0,
    // proacl, 'i' FROM pg_proc WHERE proacl IS NOT NULL;". The names are compile-time constants
    // and are inserted unquoted.
    text += "(SELECT oid FROM pg_class WHERE relname = '" + std::string(catalog) + "'), 0, " + std::string(acl) +
            ", 'i'\n\tFROM " + std::string(catalog) + "\n\tWHERE " + std::string(acl) + " IS NOT NULL;";
    add(c, text);
  }
}

// Each operator's implementing function gets the description "implementation of <op> operator".
// Functions that already have a description are skipped, and so are operators whose description
// starts with "deprecated".
void add_operator_descriptions(Commands& c) {
  add(c,
      "WITH funcdescs AS (\n"
      "\tSELECT p.oid as p_oid, o.oid as o_oid, oprname\n"
      "\tFROM pg_proc p JOIN pg_operator o ON oprcode = p.oid )\n"
      "INSERT INTO pg_description\n"
      "\tSELECT p_oid, 'pg_proc'::regclass, 0,\n"
      "\t\t'implementation of ' || oprname || ' operator'\n"
      "\tFROM funcdescs\n"
      "\tWHERE NOT EXISTS (SELECT 1 FROM pg_description\n"
      "\t\tWHERE objoid = p_oid AND classoid = 'pg_proc'::regclass)\n"
      "\tAND NOT EXISTS (SELECT 1 FROM pg_description\n"
      "\t\tWHERE objoid = o_oid AND classoid = 'pg_operator'::regclass\n"
      "\t\tAND description LIKE 'deprecated%');");
}

// The new collation's oid comes from pg_nextoid over the collation oid index, so it cannot collide
// with an existing row.
void add_ucs_basic(Commands& c) {
  add(c,
      "INSERT INTO pg_collation (oid, collname, collnamespace, collowner, collprovider,\n"
      "\tcollisdeterministic, collencoding, collcollate, collctype)\n"
      "\tVALUES (pg_nextoid('pg_catalog.pg_collation', 'oid', 'pg_catalog.pg_collation_oid_index'),\n"
      "\t'ucs_basic', 'pg_catalog'::regnamespace, 10, 'c', true, 6, 'C', 'C');");
}

// Revokes PUBLIC access to the five scheduler tables and creates one sequence per table. It then
// adds foreign keys and checks, and finally two views filtered to the current user, with SELECT
// granted to PUBLIC.
void add_job_scheduler(Commands& c) {
  add(c,
      "REVOKE ALL PRIVILEGES ON pg_catalog.osched_job, pg_catalog.osched_trigger, pg_catalog.osched_program, "
      "pg_catalog.osched_job_run_status, pg_catalog.osched_schedule FROM PUBLIC;");
  for (std::string_view seq : {"osched_job_seq", "osched_trigger_seq", "osched_program_seq",
                               "osched_job_run_status_seq", "osched_schedule_seq"}) {
    add(c, "CREATE SEQUENCE pg_catalog." + std::string(seq) + ";");
  }
  add(c, "ALTER TABLE pg_catalog.osched_job ADD FOREIGN KEY(program_id) REFERENCES pg_catalog.osched_program(oid);");
  add(c, "ALTER TABLE pg_catalog.osched_trigger ADD FOREIGN KEY(job_id) REFERENCES pg_catalog.osched_job(oid);");
  add(c,
      "ALTER TABLE pg_catalog.osched_trigger ADD FOREIGN KEY(schedule_id) REFERENCES "
      "pg_catalog.osched_schedule(oid);");
  add(c, "ALTER TABLE pg_catalog.osched_trigger ADD FOREIGN KEY(target_user) REFERENCES pg_catalog.pg_authid(oid);");
  // The pattern [ -~] admits only printable ASCII from space to tilde, so a stored statement with
  // a line feed, a tab or a non-ASCII byte is rejected. An empty string passes, and so does NULL,
  // as with any CHECK.
  add(c, "ALTER TABLE pg_catalog.osched_program ADD CHECK(sql_query ~ '^[ -~]*$');");
  add(c, "ALTER TABLE pg_catalog.osched_program ADD CHECK(plpgsql_block ~ '^[ -~]*$');");
  add(c, "ALTER TABLE pg_catalog.osched_program ADD CHECK(sql_fallback ~ '^[ -~]*$');");
  add(c, "ALTER TABLE pg_catalog.osched_schedule ADD CHECK(next_fire_statement ~ '^[ -~]*$');");

  // A row is visible when the current user is its target user or its creator. Both views share
  // this filter, so they select rows the same way.
  static constexpr std::string_view kMine =
      "target_user IN (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = (SELECT current_user))\n"
      "\t\tOR creator IN (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = (SELECT current_user))";
  // end_time is shown only for the statuses f, s and x, and double_fault is the negation of
  // fallback_ok.
  add(c,
      "CREATE VIEW pg_catalog.osched_my_log AS (\n"
      "\tSELECT oid, job_id, trigger_id, status, target_user, creator, err_output,\n"
      "\t\tNOT fallback_ok AS double_fault, start_time,\n"
      "\t\tCASE WHEN status IN ('f', 's', 'x') THEN transit_time ELSE NULL END as end_time\n"
      "\tFROM pg_catalog.osched_job_run_status\n"
      "\tWHERE " + std::string(kMine) + ");");
  add(c, "GRANT SELECT ON osched_my_log TO PUBLIC;");
  // The LEFT JOINs keep jobs that have no program, trigger or schedule. The DISTINCT trigger
  // subquery folds identical trigger rows, and active is NULL when a trigger has no schedule. A
  // job with several distinct triggers appears once per trigger.
  add(c,
      "CREATE VIEW pg_catalog.osched_my_jobs AS\n"
      "\tSELECT * FROM (\n"
      "\t\tSELECT job.oid as job_id, job.name as job_name, job.creator as creator,\n"
      "\t\t\ttrig.schedule_id as schedule_id, trig.active as schedule_active,\n"
      "\t\t\ttrig.target_user as target_user, sched.cron_expr as schedule_expr,\n"
      "\t\t\tsched.next_fire_statement as next_fire_statement, sched.next_fire as next_fire_datetime,\n"
      "\t\t\tprog.sql_query as query_program, prog.plpgsql_block as block_program,\n"
      "\t\t\tprog.plpgsql_proc as proc_program, prog.sql_fallback as fallback_sql\n"
      "\t\tFROM osched_job job\n"
      "\t\tLEFT JOIN osched_program prog ON job.program_id = prog.oid\n"
      "\t\tLEFT JOIN (SELECT DISTINCT job_id, schedule_id, target_user,\n"
      "\t\t\t(CASE schedule_id IS NULL WHEN TRUE THEN NULL ELSE ACTIVE END) AS active\n"
      "\t\t\tFROM osched_trigger) trig ON job.oid = trig.job_id\n"
      "\t\tLEFT JOIN osched_schedule sched ON trig.schedule_id = sched.oid\n"
      "\t) subquery\n"
      "\tWHERE " + std::string(kMine) + ";");
  add(c, "GRANT SELECT ON osched_my_jobs TO PUBLIC;");
}

// The file comes first because the UPDATE and COPY below write into tables it creates. A failure
// to read the version aborts the whole list.
Result<void> add_information_schema(Commands& c, const library::DataFilePaths& paths) {
  if (auto r = load_sql_from_file(paths.share_dir, "information_schema.sql", c); !r) return r;
  auto version = library::get_info_version();
  if (!version) return std::unexpected(version.error());
  add(c,
      "UPDATE information_schema.sql_implementation_info\n"
      "\tSET character_value = '" + *version + "'\n"
      "\tWHERE implementation_info_name = 'DBMS VERSION';");
  // The server reads the features file itself. Its path is escaped for the E'' literal, so quotes
  // or backslashes in the path stay inside it.
  add(c,
      "COPY information_schema.sql_features\n"
      "\t(feature_id, feature_name, sub_feature_id,\n"
      "\tsub_feature_name, is_supported, comments)\n"
      "\tFROM E'" + quoting::sql_escape_body(path_utils::display(paths.file("sql_features.txt"))) + "';");
  return {};
}

// Creates the sequences, and the foreign keys that tie auth profiles and admin entries to roles
// and databases.
void add_auth_profiles_and_admins(Commands& c) {
  add(c, "CREATE SEQUENCE pg_catalog.auth_user_lockout_seq;");
  add(c, "CREATE SEQUENCE pg_catalog.auth_profile_seq;");
  add(c,
      "ALTER TABLE pg_catalog.orvik_auth_profile_authid ADD FOREIGN KEY(role_id) REFERENCES "
      "pg_catalog.pg_authid(oid);");
  add(c,
      "ALTER TABLE pg_catalog.orvik_auth_profile_authid ADD FOREIGN KEY(profile_id) REFERENCES "
      "pg_catalog.orvik_auth_profile(oid);");
  add(c, "ALTER TABLE pg_catalog.orvik_dbms_admin ADD FOREIGN KEY(user_id) REFERENCES pg_catalog.pg_authid(oid);");
  add(c, "ALTER TABLE pg_catalog.orvik_db_admin ADD FOREIGN KEY(user_id) REFERENCES pg_catalog.pg_authid(oid);");
  add(c, "ALTER TABLE pg_catalog.orvik_db_admin ADD FOREIGN KEY(db_id) REFERENCES pg_catalog.pg_database(oid);");
  add(c, "CREATE SEQUENCE pg_catalog.orvik_db_admin_seq;");
}

// ANALYZE and VACUUM FREEZE run on template1 before it is copied, so template0, with fixed OID 4,
// and orvik, with OID 5, both start from the finished catalog. template0 gets a NULL collation
// version, while template1 records its actual version.
void add_databases(Commands& c) {
  add(c, "ANALYZE;");
  add(c, "VACUUM FREEZE;");
  add(c, "CREATE DATABASE template0 IS_TEMPLATE = true ALLOW_CONNECTIONS = false \n\tOID = 4 \n\tSTRATEGY = file_copy;");
  add(c, "UPDATE pg_database SET datcollversion = NULL WHERE datname = 'template0';");
  add(c,
      "UPDATE pg_database SET datcollversion = pg_database_collation_actual_version(oid) "
      "WHERE datname = 'template1';");
  add(c, "REVOKE CREATE,TEMPORARY ON DATABASE template1 FROM public;");
  add(c, "REVOKE CREATE,TEMPORARY ON DATABASE template0 FROM public;");
  add(c, "COMMENT ON DATABASE template0 IS 'unmodifiable empty database';");
  add(c, "VACUUM pg_database;");
  add(c, "CREATE DATABASE orvik OID = 5 \n\t\tSTRATEGY = file_copy;");
  add(c, "COMMENT ON DATABASE orvik IS 'default administrative connection database';");
}

}  // namespace

// Each line, minus its trailing line feed, becomes one command. The "e" in the mode sets
// close-on-exec, so the file is not inherited by child processes.
Result<void> load_sql_from_file(const std::filesystem::path& directory, std::string_view name, Commands& commands) {
  const auto file = directory / name;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rbe"));
  if (!in) return std::unexpected(error::last_io_error_at(error::PathAction::Open, file));
  char* buf = nullptr;
  std::size_t cap = 0;
  // getline may reallocate buf. release drops the old pointer without freeing it and reset takes
  // the current one, so only the last buffer is freed, exactly once.
  std::unique_ptr<char, decltype(&std::free)> owner(nullptr, &std::free);
  while (true) {
    ssize_t n = ::getline(&buf, &cap, in.get());
    owner.release();
    owner.reset(buf);
    // A negative n means end of file or an error, and ferror tells the two apart.
    if (n < 0) {
      // A read error would recur at the same place: report it instead of looping.
      if (std::ferror(in.get())) return std::unexpected(error::last_io_error_at(error::PathAction::Read, file));
      break;
    }
    std::string_view line(buf, static_cast<std::size_t>(n));
    // Only one line feed is stripped, so a carriage return before it stays in the command.
    if (line.ends_with('\n')) line.remove_suffix(1);
    commands.emplace_back(line);
  }
  // This ends a last statement that lacks its blank line. An empty file yields only this command.
  commands.emplace_back("\n\n");
  return {};
}

// The oid is one more than the largest in pg_extension, and the owner is found by the superuser's
// name, quoted by sql_literal. build_commands creates plpgsql first, so max has a row to start
// from. The name is inserted unquoted.
void add_1_c_extension(Commands& commands, std::string_view name, std::string_view superuser) {
  std::string text = "insert into pg_extension(oid, extname, extowner, extnamespace, extrelocatable, extversion) \n";
  text += "values ((select max(oid::INTEGER)+1 from pg_extension), '" + std::string(name) + "', \n";
  text += "(select oid from pg_authid where rolname=" + quoting::sql_literal(superuser) + "), \n";
  text += "(select oid from pg_namespace where nspname='pg_catalog'), 't', '2.2');";
  add(commands, text);
}

Result<Commands> build_commands(const params::Opt& opt, const library::DataFilePaths& paths,
                                const std::string& password) {
  Commands c;
  const std::string& superuser = opt.username;
  add(c, "REVOKE ALL ON pg_authid FROM public;");
  // With an empty password no ALTER USER is issued, and the superuser keeps no password.
  if (!password.empty()) add_password(c, superuser, password);
  if (auto r = load_sql_from_file(paths.share_dir, "system_constraints.sql", c); !r) return std::unexpected(r.error());
  if (auto r = load_sql_from_file(paths.share_dir, "system_functions.sql", c); !r) return std::unexpected(r.error());
  // It runs after the constraint and function files, so only objects from before this call are
  // pinned.
  add(c, "SELECT pg_stop_making_pinned_objects();");
  if (auto r = load_sql_from_file(paths.share_dir, "system_views.sql", c); !r) return std::unexpected(r.error());
  add_operator_descriptions(c);
  add_ucs_basic(c);
  add(c, "SELECT pg_import_system_collations('pg_catalog');");
  if (auto r = load_sql_from_file(paths.share_dir, "snowball_create.sql", c); !r) return std::unexpected(r.error());
  add_job_scheduler(c);
  // It runs after the scheduler and the views but before information_schema, so only relations
  // created by then receive the ACL default.
  add_privileges(c, superuser);
  if (auto r = add_information_schema(c, paths); !r) return std::unexpected(r.error());
  add_auth_profiles_and_admins(c);
  add(c, "CREATE EXTENSION plpgsql;");
  for (std::string_view ext : {"mchar", "fulleq", "fasttrun"}) add_1_c_extension(c, ext, superuser);
  // Databases come last, so template0 and orvik copy everything built above.
  add_databases(c);
  return c;
}

// commands.get blocks until the worker has built the list. Any error is returned unchanged, and
// "Ok" is logged only after the backend has exited successfully.
Result<void> post_bootstrap(const params::Opt& opt, bootstrap::ScriptsAhead& scripts) {
  logging::print_title(i18n::I18n::i18n("print_post_bootstrap"));
  auto commands = scripts.post_bootstrap_commands();
  if (!commands) return std::unexpected(commands.error());
  auto backend = backend_controller::Backend::new_post_bootstrap(opt);
  if (!backend) return std::unexpected(backend.error());
  if (auto r = backend->apply_commands(*commands); !r) return r;
  if (auto r = backend->wait(); !r) return r;
  logging::info("Ok");
  return {};
}

}  // namespace orvik_bootstrap::post_bootstrap
