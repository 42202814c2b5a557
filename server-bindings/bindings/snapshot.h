#pragma once

// The snapshot that statements run read-only through SPI read the tables
// with. By default it is the calling statement's, taken before the call
// began: what other sessions committed since (while the call waited for a
// lock, say) stays invisible to it.
namespace orvikx::bindings::snapshot {

// Makes the latest committed state the active snapshot until closed.
class LatestSnapshot {
 public:
  // May throw guard::ServerError.
  LatestSnapshot();
  // Gives the previous snapshot back unless closed; while a server error is
  // in flight the transaction abort does that instead.
  ~LatestSnapshot();
  LatestSnapshot(const LatestSnapshot&) = delete;
  LatestSnapshot& operator=(const LatestSnapshot&) = delete;

  // Replaces the snapshot by the latest one, and takes in the catalog changes
  // that others committed meanwhile. May throw guard::ServerError.
  void renew();
  // Gives the previous snapshot back now. May throw guard::ServerError.
  void close();

 private:
  bool open_;
};

}  // namespace orvikx::bindings::snapshot
