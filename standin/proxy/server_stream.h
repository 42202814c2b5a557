#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/proxy/faults.h"
#include "standin/proxy/tar_rewriter.h"

namespace standin_proxy {

// The server-to-client direction of one connection. Without faults that touch
// the stream the bytes pass as they are. With them the messages are framed, and
// once the connection's BASE_BACKUP has been sent (arm) its copy data is
// rewritten as the faults ask.
class ServerStream {
 public:
  explicit ServerStream(const Faults& faults) : faults_(faults), framed_(faults.change_backend_stream()) {}

  void arm() { armed_ = true; }

  enum class Next { Go, Drop, Hold };
  // Appends what goes to the client to `out`, and a note for each fault that
  // took effect. Drop: send `out`, then close the connection. Hold: send
  // `out`, then nothing more from the server.
  Next feed(std::string_view in, std::string& out, std::vector<std::string>& notes);

 private:
  Next message(std::string_view msg, std::string& out, std::vector<std::string>& notes);
  Next copy_data(std::string_view payload, std::string_view msg, std::string& out, std::vector<std::string>& notes);
  Next archive_data(std::string_view data, std::string& out, std::vector<std::string>& notes);

  Faults faults_;
  bool framed_;
  bool armed_ = false;
  std::string pending_;
  std::optional<TarRewriter> tar_;
  std::uint64_t archive_bytes_ = 0;
  bool injected_ = false;
};

}  // namespace standin_proxy
