#include "relgraft/spi_describer/table_script.h"

#include <expected>
#include <string>

#include "panic-handler/panic.h"
#include "relgraft/lib/custom_error_out.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/reader.h"
#include "relgraft/pgt_describer/script.h"
#include "relgraft/pgt_describer/statements.h"
#include "relgraft/spi_describer/spi_connection.h"
#include "server-bindings/bindings/elog.h"
#include "server-bindings/bindings/encoding.h"
#include "server-bindings/bindings/guc.h"
#include "server-bindings/bindings/varlenas.h"

namespace relgraft::spi_describer {

namespace elog = orvikx::bindings::elog;
namespace fci = orvikx::bindings::function_call_info;
namespace pgt = relgraft::pgt_describer;
using orvikx::pure::format::format_args;

namespace {

constexpr const char* kModule = "relgraft::spi_describer";

// Its schema and name, read on their own: what a refusal names the relation
// by when its definition cannot be read. Its OID when they cannot either.
constexpr std::string_view kRelationName =
    "SELECT n.nspname, c.relname FROM pg_catalog.pg_class c\n"
    "INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace\n"
    "WHERE c.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid";

std::string relation_subject(SpiConnection& conn, uint32_t oid, const pgt::ReservedWords& reserved) {
  const std::string by_oid = "Relation with OID " + std::to_string(oid) + " cannot be scripted";
  auto rows = conn.query_one(kRelationName, {oid});
  if (!rows) return by_oid;
  auto schema = rows->row(0).text("nspname");
  auto name = rows->row(0).text("relname");
  if (!schema || !name) return by_oid;
  return "Relation " + pgt::fmt_qualified_dumpable(&*schema, *name, reserved) + " cannot be scripted";
}

// The script in the database's encoding. Text that cannot be converted ends
// the call naming the relation: replaced, it would make another table.
std::expected<std::string, Error> describe(SpiConnection& conn, uint32_t oid) {
  PGT_TRY(const pgt::ReservedWords reserved, pgt::get_reserved_words(conn));
  auto relation = pgt::fill_table_meta(conn, oid, pgt::kComponentsAll);
  if (!relation) {
    if (!relation.error().is<errors::TextConversion>()) return std::unexpected(std::move(relation.error()));
    return std::unexpected(naming_subject(std::move(relation.error()), relation_subject(conn, oid, reserved)));
  }
  const std::string subject = "Relation " + pgt::fmt_qualified_dumpable(relation->object, reserved) +
                              " cannot be scripted";
  auto script = pgt::render_table_script(conn, *relation, reserved);
  if (!script) return std::unexpected(naming_subject(std::move(script.error()), subject));
  auto converted = orvikx::bindings::encoding::to_database(std::move(*script));
  if (!converted) return std::unexpected(naming_subject(errors::TextConversion{std::move(converted.error())}, subject));
  return std::move(*converted);
}

// Reads the relation and writes its script with SPI open, under a search_path
// that reaches nothing but the catalog ahead of the session's temporary
// schema, so every other name is printed with its schema, and under fixed
// output settings, so that every constant is printed in full and reads back
// as the same value in a session at the default settings. The changes live
// in a nest level of their own, so the session keeps exactly the values it
// had, SET LOCAL ones included; after a server error the transaction's abort
// undoes them.
std::expected<std::string, Error> script_of(uint32_t oid) {
  auto client = spi_helper::SpiClient::create();
  if (!client) return std::unexpected(Error(errors::Spi{std::move(client.error())}));
  orvikx::bindings::guc::FunctionSettings settings;
  settings.set_all(pgt::statements::kPinnedSettings);
  SpiConnection conn(*client);
  std::expected<std::string, Error> script = describe(conn, oid);
  settings.close();
  client->close();
  return script;
}

}  // namespace

orvikx::pure::datum::Datum table_script(fci::RawFunctionCallInfo raw) {
  auto fcinfo = fci::OrvkFunctionCallInfo::create(raw);
  if (!fcinfo) orvik_panic_handler::panic("function call info: " + fcinfo.error().debug());
  auto arg = fcinfo->get_n_arg(0);
  if (!arg) elog::raise_error(kModule, 1474, format_args("{}", arg.error().debug()));
  if (!*arg) orvik_panic_handler::panic("table_script called with a NULL relation");
  const auto oid = static_cast<uint32_t>(**arg & 0xFFFFFFFFu);

  std::expected<std::string, Error> script = script_of(oid);
  if (!script) custom_error_out(script.error());

  auto text = orvikx::bindings::varlenas::varlena4b_from_slice_pallocated_raw(*script);
  if (!text) elog::raise_error(kModule, 1469, format_args("error converting result to varlena"));
  return text->as_datum();
}

}  // namespace relgraft::spi_describer
