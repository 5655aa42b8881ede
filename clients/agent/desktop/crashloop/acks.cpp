/*
 * Marks a line as an attempt by putting a prefix before it and passing it to Ack, and parses a
 * finished log by loading it whole, cutting it at line feeds and splitting each piece at white
 * space.
 */
#include "clients/agent/desktop/crashloop/acks.h"

#include <fstream>
#include <sstream>

#include "base/fs/utf8_path.h"

namespace desktop::crashloop {

void Intend(std::string_view line) { Ack("try " + std::string(line)); }

base::Result<std::vector<std::vector<std::string>>> ReadAcks(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return base::Fail("read acks: cannot open " + base::fs::Utf8FromPath(path),
                      base::ErrorKind::kIo);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    std::vector<std::string> words;
    std::istringstream line(text.substr(start, end - start));
    for (std::string word; line >> word;) words.push_back(std::move(word));
    // Blank lines add no entry, so each entry returned has at least one word.
    if (!words.empty()) lines.push_back(std::move(words));
    start = end + 1;
  }
  return lines;
}

}  // namespace desktop::crashloop
