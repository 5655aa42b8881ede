/*
 * Splits each input line at its tabs and hands the fields to the platform's ServeCommand, one
 * command at a time, until input ends or one fails.
 */
#include "clients/agent/desktop/crashloop/serve.h"

#include <iostream>
#include <string>
#include <vector>

#include "clients/agent/desktop/crashloop/serve_command.h"

namespace desktop::crashloop {
namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    // Without another tab, npos - start exceeds what is left, so substr takes the rest; "a\t\tb"
    // gives "a", "" and "b".
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

int Serve(const ServeActions& actions) {
  // Must precede the first command, since only children started afterwards get this home.
  if (!actions.home.empty()) internal::SetChildHome(actions.home);
  for (std::string line; std::getline(std::cin, line);) {
    if (!internal::ServeCommand(Fields(line), actions)) {
      std::cerr << "serve: cannot carry out: " << line << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace desktop::crashloop
