#pragma once

#include <string>
#include <utility>
#include <vector>

// libpq fills what a connection string leaves out from the process's
// environment (PGUSER, PGPORT, PGOPTIONS, PGPASSWORD, PGSERVICE and its
// service file, ...). Inside a server process that environment is the
// server's, not the caller's: a connection must take only what its string
// says and libpq's compiled-in defaults.
namespace vantar::libpq_environment {

// Takes every variable that libpq reads out of the environment for its life
// and puts them back afterwards. The environment is process-wide: hold it
// only around a libpq call, on the thread that makes it, and never across a
// wait.
class Hidden {
 public:
  Hidden();
  ~Hidden() = default;
  Hidden(const Hidden&) = delete;
  Hidden& operator=(const Hidden&) = delete;

 private:
  // Puts the variables back, also when the constructor fails half-way.
  struct Saved {
    std::vector<std::pair<std::string, std::string>> values;
    Saved() = default;
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;
    ~Saved();
  };
  Saved saved_;
};

// The names of the variables, for this libpq: those of its connection
// options and the few it reads besides.
const std::vector<std::string>& variable_names();

}  // namespace vantar::libpq_environment
