// zendro-engine: a console front of the agent engine. Today it prints the
// engine's token estimate of its arguments, or of standard input when it has
// none.
#include <iostream>
#include <iterator>
#include <string>

#include "engine/types/estimate.h"

int main(int argc, char** argv) {
  std::string text;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) text += ' ';
      text += argv[i];
    }
  } else {
#ifdef _WIN32
    std::cerr << "zendro-engine: type text, end with Ctrl-Z and Enter\n";
#else
    std::cerr << "zendro-engine: type text, end with Ctrl-D\n";
#endif
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::cout << "estimated tokens: " << engine::types::EstimateTokens(text) << "\n";
  return 0;
}
