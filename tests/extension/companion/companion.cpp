// A test-only extension that drives the runtime through SQL: every error kind,
// panics, SPI statements (also nested ones), column reading, argument access
// and reports. Its load hook leaves the error context unset on purpose, so
// that the first call shows the set-up warnings.
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "panic-handler/error_context.h"
#include "panic-handler/panic.h"
#include "relgraft/lib/boundary.h"
#include "relgraft/lib/custom_error_out.h"
#include "relgraft/spi_helper/column_reader.h"
#include "relgraft/spi_helper/spi_client.h"
#include "spi/spi/sync.h"
#include "server-bindings/bindings/elog.h"
#include "server-bindings/bindings/fmgr.h"
#include "server-bindings/bindings/function_call_info.h"
#include "server-bindings/bindings/guc.h"
#include "server-bindings/bindings/partial_log_update.h"
#include "server-bindings/bindings/varlenas.h"
#include "server-bindings/pure/format.h"
#include "tests/extension/companion/sql_function.h"

namespace {

namespace elog = orvikx::bindings::elog;
namespace fci = orvikx::bindings::function_call_info;
namespace helper = relgraft::spi_helper;
using orvikx::pure::datum::Datum;
using orvikx::pure::format::format_args;
using relgraft::Error;
namespace errors = relgraft::errors;

using namespace companion;

helper::SpiClient open_client() {
  auto client = helper::SpiClient::create();
  if (!client) fail(errors::Spi{client.error()});
  return std::move(*client);
}

Error sample_error(int kind) {
  using orvikx::pure::page::Lsn;
  switch (kind) {
    case 0: return errors::Client{vantar::Error::db({"ERROR", "08006", "connection closed", {}, {}})};
    case 1: return errors::Connect{vantar::Error(vantar::error::Kind::Closed)};
    case 2: return errors::LsnParse{Lsn::from_str("0/").error()};
    case 3: return errors::FileSizeParse{relgraft::IoError::from_errno(2)};
    case 4: return errors::Unpack{relgraft::IoError::other("unexpected end of file")};
    case 5: return errors::Io{relgraft::IoError::from_errno(13)};
    case 6: return errors::IntParse{orvikx::pure::parse_int::from_str_radix<std::uint32_t>("", 10).error()};
    case 7: return errors::Spi{orvik_spi::error::Error(-6, "Conn::execute (SPI_execute) error, SPI_ERROR_ARGUMENT", {})};
    case 8: return errors::MissingDatabaseOid{};
    case 9: return errors::MissingDefaultTablespaceOid{};
    case 10: return errors::NoFreeMemory{};
    case 11: return errors::MissingValue{"start_lsn"};
    case 12: return errors::MissingColumn{"oid"};
    case 13: return errors::InvalidDataStream{};
    case 14: return errors::UnknownStreamPrefix{0x7A};
    case 15: return errors::InvalidArchiveName{};
    case 16: return errors::InvalidSpcLocation{};
    case 17: return errors::Custom{"a custom text"};
    default: return errors::InvalidServerVersion{};
  }
}

// rt_raise_error(kind int): raises one sample of each relgraft::Error variant.
Datum raise_error_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  fail(sample_error(static_cast<int>(int_arg(f, 0))));
}

// rt_raise_custom(bytea): a Custom error with arbitrary bytes.
Datum raise_custom_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  fail(errors::Custom{bytes_arg(f, 0)});
}

// rt_panic(bytea): a panic with arbitrary bytes as its message.
Datum panic_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  orvik_panic_handler::panic(bytes_arg(f, 0));
}

// rt_throw(kind text): an exception that is not one of ours.
Datum throw_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string kind = text_arg(f, 0);
  if (kind == "std") throw std::runtime_error("a standard exception");
  throw 42;
}

// rt_report(level text, message text): one report below ERROR.
Datum report_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string level = text_arg(f, 0);
  std::string message = text_arg(f, 1);
  elog::Level l = level == "warning" ? elog::Level::Warning : level == "log" ? elog::Level::Log : elog::Level::Debug5;
  elog::report(l, "relgraft", 7, format_args("{}", message));
  return 0;
}

// rt_spi_exec(sql text) RETURNS bigint: rows processed by one statement.
Datum spi_exec_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string sql = text_arg(f, 0);
  auto client = open_client();
  auto out = client.execute(sql);
  if (!out) fail(out.error());
  std::int64_t rows = static_cast<std::int64_t>(out->rows_affected());
  client.close();
  return int64_result(rows);
}

// rt_nested(depth int, leaf text) RETURNS bigint: calls itself through SPI
// depth times, then runs the leaf statement.
Datum nested_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::int64_t depth = int_arg(f, 0);
  std::string leaf = text_arg(f, 1);
  auto client = open_client();
  std::string sql = depth > 0 ? "SELECT rt_nested(" + std::to_string(depth - 1) + ", $q$" + leaf + "$q$)" : leaf;
  auto out = client.execute(sql);
  if (!out) fail(out.error());
  std::int64_t rows = static_cast<std::int64_t>(out->rows_affected());
  client.close();
  return int64_result(rows);
}

// rt_spi_level() RETURNS int: the nesting level a new client gets.
Datum spi_level_body(fci::RawFunctionCallInfo) {
  auto client = open_client();
  auto level = static_cast<std::int32_t>(client.level());
  client.close();
  return orvikx::pure::datum::as_datum(level);
}

template <typename T>
std::string render(const std::optional<T>& v) {
  if (!v) return "absent";
  if constexpr (std::is_same_v<T, std::string>) return "'" + *v + "'";
  else if constexpr (std::is_same_v<T, bool>) return *v ? "true" : "false";
  else return std::to_string(*v);
}

template <typename T>
std::string render(const std::optional<std::vector<T>>& v) {
  if (!v) return "absent";
  std::string out = "[";
  for (std::size_t i = 0; i < v->size(); ++i) {
    if (i) out += ", ";
    if constexpr (std::is_same_v<T, std::string>) out += "'" + (*v)[i] + "'";
    else out += std::to_string((*v)[i]);
  }
  return out + "]";
}

template <typename T>
std::string take(std::expected<T, Error> v) {
  if (!v) fail(v.error());
  if constexpr (std::is_same_v<T, std::string>) return "'" + *v + "'";
  else if constexpr (std::is_same_v<T, bool>) return *v ? "true" : "false";
  else if constexpr (std::is_integral_v<T>) return std::to_string(*v);
  else return render(*v);
}

// The element type that opening the array column hands to the server.
std::string array_element_type(const orvik_spi::spi::linked_output::Dataset& set,
                               const orvik_spi::spi::output::Tuple& row, const std::string& column) {
  for (std::size_t c = 1; c <= set.column_count(); ++c) {
    auto name = set.column_name(c);
    if (!name || name->to_string_lossy() != column) continue;
    auto datum = row.binvalue(c);
    if (!datum) fail(errors::Spi{datum.error()});
    if (!*datum) return "absent";
    return std::to_string(helper::deconstruct_typed_array(**datum).element_type);
  }
  fail(errors::MissingColumn{column});
}

// rt_read(sql text, getter text, column text) RETURNS text: runs a one-row
// statement and reads one column with the named getter of the column reader
// (or, with "element_type", tells the element type an array column is read with).
Datum read_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string sql = text_arg(f, 0);
  std::string getter = text_arg(f, 1);
  std::string column = text_arg(f, 2);
  auto client = open_client();
  std::string result;
  {
    auto out = client.execute(sql);
    if (!out) fail(out.error());
    auto set = out->into_dataset();
    auto row = helper::check_is_result_single_row(set);
    if (!row) fail(row.error());
    auto reader = helper::ColumnReader::create(set);
    if (getter == "get_i16") result = take(reader.get<std::int16_t>(*row, column));
    else if (getter == "get_i32") result = take(reader.get<std::int32_t>(*row, column));
    else if (getter == "get_i64") result = take(reader.get<std::int64_t>(*row, column));
    else if (getter == "get_u32") result = take(reader.get<std::uint32_t>(*row, column));
    else if (getter == "get_i8") result = take(reader.get<std::int8_t>(*row, column));
    else if (getter == "get_bool") result = take(reader.get_bool(*row, column));
    else if (getter == "get_str") result = take(reader.get_str(*row, column));
    else if (getter == "get_opt_i32") result = take(reader.get_opt<std::int32_t>(*row, column));
    else if (getter == "get_opt_bool") result = take(reader.get_opt_bool(*row, column));
    else if (getter == "get_opt_str") result = take(reader.get_opt_str(*row, column));
    else if (getter == "get_opt_vec_oid") result = take(reader.get_opt_vec<std::uint32_t>(*row, column));
    else if (getter == "get_opt_vec_i16") result = take(reader.get_opt_vec<std::int16_t>(*row, column));
    else if (getter == "get_opt_vec_str") result = take(reader.get_opt_vec_str(*row, column));
    else if (getter == "element_type") result = array_element_type(set, *row, column);
    else fail(errors::Custom{"unknown getter " + getter});
  }
  client.close();
  return text_result(result);
}

// rt_rows(sql text) RETURNS text: every value of every row as text, rows
// separated by ';', NULL as "absent".
Datum rows_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string sql = text_arg(f, 0);
  auto client = open_client();
  std::string result;
  {
    auto out = client.execute(sql);
    if (!out) fail(out.error());
    if (!out->has_dataset()) {
      result = "dataless " + std::to_string(out->rows_affected());
    } else {
      auto set = out->into_dataset();
      result = std::to_string(set.rows()) + " rows:";
      for (auto row : set) {
        result += " ";
        for (std::size_t c = 1; c <= set.column_count(); ++c) {
          auto v = row.value(c);
          if (!v) fail(errors::Spi{v.error()});
          result += (c > 1 ? "," : "") + (*v ? (*v)->to_string_lossy() : std::string("absent"));
        }
        result += ";";
      }
    }
  }
  client.close();
  return text_result(result);
}

// rt_args(a int, b int) RETURNS text, not strict: what argument access gives
// for arguments 0, 1 and 2.
Datum args_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string result;
  for (std::size_t n = 0; n < 3; ++n) {
    auto v = f.get_n_arg(n);
    if (n) result += " | ";
    if (!v) result += v.error().to_string();
    else if (!*v) result += "absent";
    else result += std::to_string(static_cast<std::int32_t>(**v));
  }
  return text_result(result);
}

// rt_text_arg(t text) RETURNS text: the argument read as UTF-8, and whether
// detoasting had to copy it.
Datum text_arg_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  auto v = f.getarg_string_utf8(0);
  if (!v) fail(errors::Custom{v.error().to_string()});
  if (!*v) return text_result("absent");
  std::string result = std::string((*v)->is_copy() ? "copy:" : "borrowed:") + std::string((*v)->text());
  return text_result(result);
}

// rt_generate_backtrace(code text) RETURNS bigint: the server's call of
// librelgraft's exported orvik_generate_backtrace, found by its symbol.
Datum generate_backtrace_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string code = text_arg(f, 0);
  if (code.size() != 5) fail(errors::Custom{"a SQLSTATE has five characters"});
  using Fn = std::uint64_t (*)(int);
  auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "orvik_generate_backtrace"));
  if (!fn) fail(errors::Custom{"librelgraft is not loaded"});
  return int64_result(static_cast<std::int64_t>(fn(elog::make_sqlstate(code.c_str()))));
}

// rt_init_error_handling(): librelgraft's exported orvik_init_error_handling.
Datum init_error_handling_body(fci::RawFunctionCallInfo) {
  using Fn = void (*)();
  auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "orvik_init_error_handling"));
  if (!fn) fail(errors::Custom{"librelgraft is not loaded"});
  fn();
  return 0;
}

// rt_nesting_mismatch(): closes a client after the global nesting level
// moved on behind its back; the close ends in the nesting-level panic.
Datum nesting_mismatch_body(fci::RawFunctionCallInfo) {
  auto client = open_client();
  orvik_spi::spi::sync::nesting_level::increment();
  client.close();
  return 0;
}

// rt_double_client(): opens a second client while the first is open.
Datum double_client_body(fci::RawFunctionCallInfo) {
  auto first = open_client();
  auto second = open_client();
  return 0;
}

// rt_partial_log_update(label text): hands two sample relations to the
// server's import function.
Datum partial_log_update_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string label = text_arg(f, 0);
  using orvikx::pure::rel_file_node::RelFileNode;
  using orvikx::pure::rel_file_node::RelFileNodeWithDesc;
  RelFileNode remote[2] = {{1663, 5, 16384, 0}, {1663, 5, 16390, 0}};
  RelFileNodeWithDesc local[2] = {{{1663, 16401, 24576, 0}, 24576, 24579, 0, 'r'},
                                  {{1663, 16401, 24579, 0}, 24579, 0, 24576, 't'}};
  std::vector<char> control(8192);
  for (std::size_t i = 0; i < control.size(); ++i) control[i] = static_cast<char>(i);
  orvikx::bindings::partial_log_update::partial_log_update(
      {remote, local, 2, 0x2000028, 1, 0x300000100ull, 2, control.data(), label.c_str()});
  return 0;
}

// rt_with_setting(name text, value text, sql text) RETURNS text: runs a
// one-row statement with a setting changed for this call only.
Datum with_setting_body(fci::RawFunctionCallInfo raw) {
  auto f = wrap(raw);
  std::string name = text_arg(f, 0);
  std::string value = text_arg(f, 1);
  std::string sql = text_arg(f, 2);
  auto client = open_client();
  std::string result;
  {
    orvikx::bindings::guc::FunctionSettings settings;
    settings.set(name, value);
    auto out = client.execute(sql);
    if (!out) fail(out.error());
    auto set = out->into_dataset();
    auto row = helper::check_is_result_single_row(set);
    if (!row) fail(row.error());
    auto v = row->value(1);
    if (!v) fail(errors::Spi{v.error()});
    result = *v ? (*v)->to_string_lossy() : "absent";
    settings.close();
  }
  client.close();
  return text_result(result);
}

}  // namespace

extern "C" const void* Pg_magic_func(void) { return orvikx::bindings::fmgr::module_magic(); }

RT_FUNCTION(rt_raise_error, raise_error_body)
RT_FUNCTION(rt_raise_custom, raise_custom_body)
RT_FUNCTION(rt_panic, panic_body)
RT_FUNCTION(rt_throw, throw_body)
RT_FUNCTION(rt_report, report_body)
RT_FUNCTION(rt_spi_exec, spi_exec_body)
RT_FUNCTION(rt_nested, nested_body)
RT_FUNCTION(rt_spi_level, spi_level_body)
RT_FUNCTION(rt_read, read_body)
RT_FUNCTION(rt_rows, rows_body)
RT_FUNCTION(rt_args, args_body)
RT_FUNCTION(rt_text_arg, text_arg_body)
RT_FUNCTION(rt_generate_backtrace, generate_backtrace_body)
RT_FUNCTION(rt_init_error_handling, init_error_handling_body)
RT_FUNCTION(rt_nesting_mismatch, nesting_mismatch_body)
RT_FUNCTION(rt_double_client, double_client_body)
RT_FUNCTION(rt_partial_log_update, partial_log_update_body)
RT_FUNCTION(rt_with_setting, with_setting_body)
