/*
 * Writes the current stack to a file in the "backtrace" folder under the server's data directory.
 * It returns the writer's id, or 0 when backtraces are off or the code is excluded.
 */
#include "panic-handler/backtrace/generate.h"

#include <filesystem>

#include "panic-handler/backtrace/writer.h"
#include "panic-handler/stack_trace.h"
#include "server-bindings/bindings/elog.h"
#include "server-bindings/bindings/globals.h"

namespace orvik_panic_handler::backtrace {

namespace elog = orvikx::bindings::elog;

std::uint64_t generate_backtrace(int sqlerrcode, const std::optional<Location>& location) {
  if (!orvikx::bindings::globals::enable_backtrace()) return 0;
  // These three codes, packed by make_sqlstate, never produce a file and give 0.
  if (sqlerrcode == elog::make_sqlstate("28000") || sqlerrcode == elog::make_sqlstate("3D000") ||
      sqlerrcode == elog::make_sqlstate("28P01"))
    return 0;
  std::filesystem::path directory = std::filesystem::path(orvikx::bindings::globals::get_data_dir()) / "backtrace";
  auto [writer, id] = create_backtrace_writer(directory);
  stack_trace::StackTrace stack = stack_trace::capture();
  writer.write_backtrace(stack, location);
  writer.close();
  return id;
}

}  // namespace orvik_panic_handler::backtrace
