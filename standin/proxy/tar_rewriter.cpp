#include "standin/proxy/tar_rewriter.h"

#include <algorithm>
#include <cstring>

namespace standin_proxy {

namespace {

bool is_control_file(const std::string& path) {
  return path == "pg_control" || (path.size() > 11 && path.ends_with("/pg_control"));
}

}  // namespace

void TarRewriter::header_done(std::string& out, std::vector<std::string>& notes) {
  header_fill_ = 0;
  const auto size = tar::size(header_);
  if (tar::is_zero_block(header_) || !size) {
    // End-of-archive blocks pass; a header the proxy cannot read ends its work on this archive.
    out.append(reinterpret_cast<const char*>(header_), tar::kBlock);
    if (!tar::is_zero_block(header_)) phase_ = Phase::Raw;
    return;
  }
  const std::string path = tar::path(header_);
  std::uint64_t new_size = *size;
  if (plan_.cut_control && tar::is_regular(header_) && is_control_file(path) && *size > *plan_.cut_control) {
    new_size = *plan_.cut_control;
    plan_.cut_control.reset();
    tar::set_size(header_, new_size);
    tar::set_checksum(header_);
    notes.push_back("cut_control " + path + " " + std::to_string(*size) + " " + std::to_string(new_size));
  } else if (plan_.bad_header && tar::is_regular(header_) && path.ends_with(*plan_.bad_header)) {
    plan_.bad_header.reset();
    tar::break_size(header_);
    tar::set_checksum(header_);
    notes.push_back("bad_tar_header " + path);
  }
  out.append(reinterpret_cast<const char*>(header_), tar::kBlock);
  data_left_ = *size;
  keep_left_ = new_size;
  pad_left_ = tar::padding(*size);
  new_pad_ = tar::padding(new_size);
  shortened_ = new_size != *size;
  phase_ = data_left_ == 0 ? Phase::Padding : Phase::Data;
}

void TarRewriter::feed(std::string_view in, std::string& out, std::vector<std::string>& notes) {
  while (!in.empty()) {
    switch (phase_) {
      case Phase::Raw:
        out.append(in);
        return;
      case Phase::Header: {
        const std::size_t n = std::min(in.size(), tar::kBlock - header_fill_);
        std::memcpy(header_ + header_fill_, in.data(), n);
        header_fill_ += n;
        in.remove_prefix(n);
        if (header_fill_ == tar::kBlock) header_done(out, notes);
        break;
      }
      case Phase::Data: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), data_left_));
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, keep_left_));
        out.append(in.substr(0, kept));
        keep_left_ -= kept;
        data_left_ -= n;
        in.remove_prefix(n);
        if (data_left_ > 0) break;
        phase_ = Phase::Padding;
        if (shortened_) out.append(static_cast<std::size_t>(new_pad_), '\0');
        break;
      }
      case Phase::Padding: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), pad_left_));
        if (!shortened_) out.append(in.substr(0, n));
        pad_left_ -= n;
        in.remove_prefix(n);
        break;
      }
    }
    if (phase_ == Phase::Padding && pad_left_ == 0) phase_ = Phase::Header;
  }
}

}  // namespace standin_proxy
