/*
 * Streams one tar archive through a small state machine: a 512-byte header is gathered across
 * feeds, header_done chooses the entry's fate from the plan and sets the byte counters, Data and
 * Padding pass or drop the received bytes, and entry_done adds zeros and repeated copies before
 * the next header. Bytes of the current entry go through emit to the output, to held_, or nowhere;
 * added entries and repeats are appended to out directly. cut_control and bad_header are cleared
 * once used, so each hits one entry; the other faults apply to every match.
 */
#include "standin/proxy/tar_rewriter.h"

#include <algorithm>
#include <cstring>

namespace standin_proxy {

namespace {

// Added entries go out a few MiB at a time, between the archive's own.
constexpr std::uint64_t kInjectBudget = 4 << 20;

// The length test requires at least one character before "/pg_control", so only the bare name or a
// path ending in that component matches.
bool is_control_file(const std::string& path) {
  return path == "pg_control" || (path.size() > 11 && path.ends_with("/pg_control"));
}

// A pattern ending in '/' selects everything below that directory, so "pg_wal/" takes "pg_wal/x"
// but not "pg_wal"; any other pattern must equal the whole path.
bool selects(const std::string& pattern, const std::string& path) {
  if (pattern.ends_with('/')) return path.starts_with(pattern);
  return path == pattern;
}

std::string header_block(const TarRewriter::Injected& e) {
  unsigned char h[tar::kBlock];
  tar::make_header(h, e.path, e.size, e.mode);
  return std::string(reinterpret_cast<const char*>(h), tar::kBlock);
}

}  // namespace

void TarRewriter::emit(std::string& out, std::string_view bytes) {
  if (sink_ == Sink::Out) out.append(bytes);
  else if (sink_ == Sink::Held) held_.append(bytes);
}

// The budget is checked before each entry, so the last one may carry the total past it; the cost
// counts header and data, not padding. Planned entries come first, then segments numbered from 1:
// path "base/5/1" with count 3 gives base/5/1.1 to base/5/1.3.
void TarRewriter::inject(std::string& out, std::vector<std::string>& notes, std::uint64_t budget) {
  const std::size_t segments = plan_.inject_segments ? plan_.inject_segments->count : 0;
  std::uint64_t added = 0;
  while (injected_ < plan_.inject.size() + segments && added < budget) {
    Injected e;
    if (injected_ < plan_.inject.size()) {
      e = plan_.inject[injected_];
      notes.push_back("inject_entry " + e.path);
    } else {
      const Segments& s = *plan_.inject_segments;
      const std::size_t n = injected_ - plan_.inject.size() + 1;
      e = {s.path + "." + std::to_string(n), s.size, 0600};
      if (n == 1) notes.push_back("inject_segments " + s.path + " " + std::to_string(s.count));
    }
    out += header_block(e);
    out.append(e.size + tar::padding(e.size), '\0');
    added += tar::kBlock + e.size;
    ++injected_;
  }
}

// Only offsets of the plan's bytes that fall inside this piece are written, into a copy, so a
// patch split across two feeds is applied half in each.
std::string_view TarRewriter::patched(std::string_view data) {
  if (!patch_) return data;
  const auto& [offset, bytes] = *plan_.control_bytes;
  scratch_.assign(data);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t at = std::uint64_t{offset} + i;
    if (at >= data_at_ && at < data_at_ + data.size()) scratch_[at - data_at_] = bytes[i];
  }
  return scratch_;
}

void TarRewriter::header_done(std::string& out, std::vector<std::string>& notes) {
  header_fill_ = 0;
  const auto size = tar::size(header_);
  if (tar::is_zero_block(header_)) {
    // The end of the archive: whatever is left to add comes first.
    inject(out, notes, UINT64_MAX);
    out.append(reinterpret_cast<const char*>(header_), tar::kBlock);
    return;
  }
  if (!size) {
    // A header the proxy cannot read ends its work on this archive.
    out.append(reinterpret_cast<const char*>(header_), tar::kBlock);
    phase_ = Phase::Raw;
    return;
  }
  const std::string path = tar::path(header_);
  const bool regular = tar::is_regular(header_);
  std::uint64_t new_size = *size;
  bool changed = false;
  sink_ = Sink::Out;
  repeats_ = 1;
  patch_ = false;
  // bad_header is tried only when cut_control did not fire on this header, and cut_control only on
  // a control file larger than the cut.
  if (plan_.cut_control && regular && is_control_file(path) && *size > *plan_.cut_control) {
    new_size = *plan_.cut_control;
    plan_.cut_control.reset();
    notes.push_back("cut_control " + path + " " + std::to_string(*size) + " " + std::to_string(new_size));
  } else if (plan_.bad_header && regular && path.ends_with(*plan_.bad_header)) {
    plan_.bad_header.reset();
    tar::break_size(header_);
    changed = true;
    notes.push_back("bad_tar_header " + path);
  }
  if (regular) {
    for (const std::string& pattern : plan_.drop_entry)
      if (selects(pattern, path)) {
        sink_ = Sink::None;
        notes.push_back("drop_entry " + path);
      }
    for (const auto& [pattern, mode] : plan_.entry_mode)
      if (selects(pattern, path)) {
        tar::set_mode(header_, mode);
        changed = true;
        notes.push_back("entry_mode " + path);
      }
    if (plan_.resize_entry && selects(plan_.resize_entry->first, path)) {
      new_size = plan_.resize_entry->second;
      notes.push_back("resize_entry " + path + " " + std::to_string(*size) + " " + std::to_string(new_size));
    }
    if (plan_.control_bytes && is_control_file(path)) {
      patch_ = true;
      notes.push_back("control_bytes " + path);
    }
    if (plan_.repeat_entry && sink_ == Sink::Out && selects(plan_.repeat_entry->first, path)) {
      sink_ = Sink::Held;
      held_.clear();
      repeats_ = plan_.repeat_entry->second;
      notes.push_back("repeat_entry " + path + " " + std::to_string(repeats_));
    }
  }
  if (new_size != *size) tar::set_size(header_, new_size);
  if (changed || new_size != *size) tar::set_checksum(header_);
  emit(out, std::string_view(reinterpret_cast<const char*>(header_), tar::kBlock));
  data_left_ = *size;
  data_at_ = 0;
  // Example: 1000 bytes resized to 8192 keeps all 1000, adds 7192 zeros and no padding, and drops
  // the 24 received padding bytes; cut to 100, it keeps 100 of the data and writes 412 padding
  // zeros.
  keep_left_ = std::min(*size, new_size);
  extend_ = new_size > *size ? new_size - *size : 0;
  pad_left_ = tar::padding(*size);
  new_pad_ = tar::padding(new_size);
  resized_ = new_size != *size;
  phase_ = data_left_ == 0 ? Phase::Padding : Phase::Data;
}

void TarRewriter::entry_done(std::string& out) {
  if (resized_) {
    // A resized entry's received padding was dropped, so the extending zeros and the new padding
    // are written here in one piece.
    const std::string zeros(static_cast<std::size_t>(extend_ + new_pad_), '\0');
    emit(out, zeros);
  }
  // held_ holds header, data and padding, and repeats_ is the total count, so a repeat of 3 sends
  // the entry three times.
  if (sink_ == Sink::Held)
    for (std::uint32_t i = 0; i < repeats_; ++i) out += held_;
  held_.clear();
  sink_ = Sink::Out;
}

void TarRewriter::feed(std::string_view in, std::string& out, std::vector<std::string>& notes) {
  while (!in.empty()) {
    switch (phase_) {
      case Phase::Raw:
        out.append(in);
        return;
      case Phase::Header: {
        if (header_fill_ == 0) inject(out, notes, kInjectBudget);
        const std::size_t n = std::min(in.size(), tar::kBlock - header_fill_);
        std::memcpy(header_ + header_fill_, in.data(), n);
        header_fill_ += n;
        in.remove_prefix(n);
        if (header_fill_ == tar::kBlock) header_done(out, notes);
        break;
      }
      case Phase::Data: {
        // Bytes past keep_left_ are consumed but not emitted, which is how an entry is cut short.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), data_left_));
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, keep_left_));
        emit(out, patched(in.substr(0, kept)));
        keep_left_ -= kept;
        data_left_ -= n;
        data_at_ += n;
        in.remove_prefix(n);
        if (data_left_ == 0) phase_ = Phase::Padding;
        break;
      }
      case Phase::Padding: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), pad_left_));
        if (!resized_) emit(out, in.substr(0, n));
        pad_left_ -= n;
        in.remove_prefix(n);
        break;
      }
    }
    // Checked after every step, so an entry with no data finishes in the same pass as its header.
    if (phase_ == Phase::Padding && pad_left_ == 0) {
      entry_done(out);
      phase_ = Phase::Header;
    }
  }
}

}  // namespace standin_proxy
