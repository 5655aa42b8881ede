// The batch file's code page where cmd is no system program (a cmd started
// under a compatibility layer, say): the text stays UTF-8.
#include "base/text/utf8.h"
#include "engine/shell/cmd_batch.h"

namespace engine::shell {

LineEncoder ConsoleLineEncoder() {
  return [](std::string_view line) -> std::optional<std::string> {
    if (!base::text::IsValidUtf8(line)) return std::nullopt;
    return std::string(line);
  };
}

std::string ConsoleCodePageName() { return "UTF-8"; }

}  // namespace engine::shell
