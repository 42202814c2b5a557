/*
 * Makes the import's label from the wall clock, written in base 36 with the least significant
 * digit first.
 */
#include "relgraft/lib/import/receive/identifier.h"

#include <chrono>

namespace relgraft {

std::string identifier() { return identifier_for(now_millis()); }

std::string identifier_for(std::uint64_t millis) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  // do-while gives 0 the label "0". For example, 71 = 1·36 + 35 gives "Z1".
  do {
    out += kDigits[millis % 36];
    millis /= 36;
  } while (millis != 0);
  return out;
}

std::uint64_t now_millis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace relgraft
