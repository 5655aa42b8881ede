// Model-written tool arguments in, typed tool input out, for the input record
// of every built-in tool (the first byte picks one): decoding never crashes,
// and a record that decodes once decodes the same way again on top of itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/tools/command/run_tool.h"
#include "engine/tools/file/ls_tool.h"
#include "engine/tools/file/read_file_tool.h"
#include "engine/tools/file/replace_in_file_tool.h"
#include "engine/tools/file/write_file_tool.h"
#include "engine/tools/interaction/ask_followup_question.h"
#include "engine/tools/interaction/completion_tools.h"
#include "engine/tools/parse_input.h"
#include "engine/tools/search/glob_tool.h"
#include "engine/tools/search/grep_tool.h"

namespace {

template <typename T>
void Decode(std::string_view raw) {
  T first{};
  if (!engine::tools::ParseInput(raw, first).has_value()) return;
  // Decoding is a function of the text: the same text over a filled record
  // must succeed again (absent keys keep what the first pass set).
  if (!engine::tools::ParseInput(raw, first).has_value()) {
    std::fprintf(stderr, "second decode failed: %.*s\n", static_cast<int>(raw.size()), raw.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::tools;
  if (size == 0) return 0;
  const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      Decode<ReadFileInput>(raw);
      break;
    case 1:
      Decode<LsInput>(raw);
      break;
    case 2:
      Decode<WriteFileInput>(raw);
      break;
    case 3:
      Decode<ReplaceInFileInput>(raw);
      break;
    case 4:
      Decode<GrepInput>(raw);
      break;
    case 5:
      Decode<GlobInput>(raw);
      break;
    case 6:
      Decode<ExecuteCommandInput>(raw);
      break;
    case 7:
      Decode<AskFollowupQuestionInput>(raw);
      break;
    case 8:
      Decode<AttemptCompletionInput>(raw);
      break;
    default:
      Decode<PlanModeRespondInput>(raw);
      break;
  }
  return 0;
}
