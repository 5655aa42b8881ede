// The acknowledgement log of a crash round: the driver writes one line per
// operation a store reported done, and the checker reads them back after the
// driver was killed.
#ifndef CLIENTS_AGENT_DESKTOP_CRASHLOOP_ACKS_H_
#define CLIENTS_AGENT_DESKTOP_CRASHLOOP_ACKS_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace desktop::crashloop {

// Writes `line` and a line feed to standard output in one write, so that
// a kill leaves either the whole line or none of it in the log file. Only
// called after the store's call returned success.
void Ack(std::string_view line);

// Writes "try " and `line` before an operation whose loss the checker must
// tell apart from a cut-short attempt: a delete the kill interrupted may or
// may not have happened, and only this line says it was under way.
void Intend(std::string_view line);

// The words of every complete line of the log; a last line without its line
// feed was cut by the kill and is left out.
base::Result<std::vector<std::vector<std::string>>> ReadAcks(const std::filesystem::path& path);

}  // namespace desktop::crashloop

#endif  // CLIENTS_AGENT_DESKTOP_CRASHLOOP_ACKS_H_
