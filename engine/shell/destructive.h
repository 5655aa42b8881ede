// Recognising command lines that delete, move or overwrite things, so callers
// can ask the user before running them.
#ifndef ENGINE_SHELL_DESTRUCTIVE_H_
#define ENGINE_SHELL_DESTRUCTIVE_H_

#include <array>
#include <string_view>

namespace engine::shell {

// Plain substrings of the lower-cased command line; the blanks belong to the
// patterns. There are no word boundaries: "platform " contains "rm ".
inline constexpr std::array<std::string_view, 24> kDestructivePatterns = {
    "rm ",
    "rm-",
    "del ",
    "rmdir",
    "rd ",
    "mv ",
    "move ",
    "ren ",
    "cp -r",
    "xcopy /s",
    "format ",
    "diskpart",
    "git reset --hard",
    "git clean",
    "git push --force",
    "git push -f",
    "docker rm",
    "docker rmi",
    "docker system prune",
    "kubectl delete",
    "shutdown",
    "reboot",
    "mkfs",
    "> /dev/sd",
};

bool IsDestructiveCommand(std::string_view command);

}  // namespace engine::shell

#endif  // ENGINE_SHELL_DESTRUCTIVE_H_
