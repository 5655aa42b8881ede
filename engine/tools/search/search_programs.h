// The optional programs behind the search tools: ripgrep ("rg") for content
// search and fd ("fd") for file-name search. Each is looked up on the
// executable search path once per process, at its first use (also when
// several threads ask first at the same time), and the answer is kept until
// the process ends: a program installed later is used after a restart.
#ifndef ENGINE_TOOLS_SEARCH_SEARCH_PROGRAMS_H_
#define ENGINE_TOOLS_SEARCH_SEARCH_PROGRAMS_H_

#include <functional>
#include <string>

namespace engine::tools {

// The full path of ripgrep, or empty text when it is absent.
std::string RgBinary();
// The full path of fd, or empty text when it is absent.
std::string FdBinary();

// How a search tool finds its program; tests hand in their own.
using ProgramLookup = std::function<std::string()>;

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_SEARCH_PROGRAMS_H_
