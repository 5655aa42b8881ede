// The text form of a compaction record's kept front rows, the
// `kept_prefix_seqs` column: a JSON array of the rows' seq numbers.
#ifndef ENGINE_TRANSCRIPT_PREFIX_SEQS_H_
#define ENGINE_TRANSCRIPT_PREFIX_SEQS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace engine::transcript {

// "[]" when there are none.
std::string EncodePrefixSeqs(std::span<const int64_t> seqs);

// JSON null reads as no rows; text that is no JSON array of integers fails
// (kParse).
base::Result<std::vector<int64_t>> DecodePrefixSeqs(std::string_view text);

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_PREFIX_SEQS_H_
