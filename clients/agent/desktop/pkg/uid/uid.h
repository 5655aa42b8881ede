// Short unique ids for folders and records: a prefix, the Unix time in
// nanoseconds, "-" and 8 lower-case hexadecimal digits of 4 random bytes
// ("batch-1734160000123456789-9f3a01bc").
//
// The time keeps ids in creation order when compared as numbers; the random
// part keeps two ids made in the same nanosecond apart.
#ifndef CLIENTS_AGENT_DESKTOP_PKG_UID_UID_H_
#define CLIENTS_AGENT_DESKTOP_PKG_UID_UID_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace desktop::uid {

using Clock = std::function<std::chrono::system_clock::time_point()>;
// Fills the buffer; false when no random bytes could be had.
using RandomSource = std::function<bool(std::span<uint8_t>)>;

class Generator {
 public:
  // The system clock and the operating system's cryptographic source.
  Generator();
  Generator(Clock clock, RandomSource random);

  std::string New(std::string_view prefix) const;

 private:
  Clock clock_;
  RandomSource random_;
};

// An id from the system clock and cryptographic randomness.
std::string New(std::string_view prefix);

}  // namespace desktop::uid

#endif  // CLIENTS_AGENT_DESKTOP_PKG_UID_UID_H_
