/*
 * Gives a relgraft Error its display text by visiting the variant with one lambda per kind, and
 * renames text-conversion failures after the object they belong to. Wrapping kinds put their inner
 * error's text after a fixed prefix; Client, Io and Spi show the inner text alone.
 */
#include "relgraft/lib/error.h"
#include "server-bindings/pure/overloaded.h"

namespace relgraft {

using orvikx::pure::overloaded;

std::string Error::to_string() const {
  using namespace errors;
  // std::visit needs every lambda to return the same type, so the literal-only ones are wrapped in
  // std::string; each alternative also needs a lambda, or this does not compile.
  return std::visit(
      overloaded{
          [](const Client& e) { return e.error.to_string(); },
          [](const Connect& e) { return "Failed to connect to the server " + e.error.to_string(); },
          [](const LsnParse& e) { return "LSN parsing error " + e.error.to_string(); },
          [](const FileSizeParse& e) { return "Error parsing file size from header " + e.error.to_string(); },
          [](const Unpack& e) { return "Error unpacking stream " + e.error.to_string(); },
          [](const Io& e) { return e.error.to_string(); },
          [](const IntParse& e) { return "Error on parsing integer " + e.error.to_string(); },
          [](const Spi& e) { return e.error.to_string(); },
          [](const MissingDatabaseOid&) { return std::string("Missing database oid value"); },
          [](const MissingDefaultTablespaceOid&) { return std::string("Missing default tablespace oid value"); },
          [](const NoFreeMemory&) { return std::string("No enough free space in memory"); },
          [](const MissingValue& e) { return "Missing mandatory value \"" + e.name + "\" in response"; },
          [](const MissingColumn& e) { return "Missing column named \"" + e.name + "\" in result set"; },
          [](const InvalidDataStream&) { return std::string("Invalid data stream"); },
          [](const UnknownStreamPrefix& e) {
            // The prefix is shown as a decimal number: a prefix of 65 gives Unknown stream prefix
            // "65".
            return "Unknown stream prefix \"" + std::to_string(static_cast<unsigned>(e.prefix)) + "\"";
          },
          [](const InvalidArchiveName&) { return std::string("Invalid archive name decoding"); },
          [](const InvalidSpcLocation&) { return std::string("Invalid spc location name decoding"); },
          [](const Custom& e) { return e.text; },
          [](const InvalidServerVersion&) { return std::string("Server reported invalid version"); },
          [](const TextConversion& e) { return "text" + e.where + " cannot be converted: " + e.error.to_string(); },
      },
      v_);
}

// Any kind other than TextConversion comes back unchanged. A conversion failure becomes Custom
// with only its text set: subject "s" and where " w" give "s: text of its definition w cannot be
// converted: " followed by the inner error.
Error naming_subject(Error error, const std::string& subject) {
  const auto* conversion = error.get_if<errors::TextConversion>();
  if (!conversion) return error;
  return errors::Custom{subject + ": text of its definition" + conversion->where +
                        " cannot be converted: " + conversion->error.to_string()};
}

}  // namespace relgraft
