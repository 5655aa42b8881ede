// Unpacking an update archive into a folder. An entry may not leave the
// folder (no "..", no absolute name or drive, no symbolic link; "\\" separates
// as "/" does, as archives made on Windows use it), setuid, setgid and
// sticky bits are dropped, and the number of entries and the unpacked bytes
// are bounded so a hostile archive cannot fill the disk.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_UNZIP_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_UNZIP_H_

#include <cstdint>
#include <filesystem>

#include "base/error/error.h"

namespace desktop::update {

struct UnzipLimits {
  uint64_t max_entries = 100'000;
  uint64_t max_total_bytes = uint64_t{4} << 30;
};

// Creates `folder` (0755) and unpacks every entry into it in order; the first
// error stops the unpacking and is returned ("unsafe path in zip: %s" for an
// entry that would land outside the folder).
base::Status Unzip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   const UnzipLimits& limits = {});

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_UNZIP_H_
