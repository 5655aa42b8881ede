// The "new version" offered by the update tests' server: records that it
// started in the marker file named by the environment and exits with the
// code it names.
#include <cstdio>
#include <cstdlib>

int main() {
  if (const char* marker = std::getenv("ZK_UPDATE_STUB_MARKER")) {
    if (std::FILE* f = std::fopen(marker, "w")) {
      std::fputs("started\n", f);
      std::fclose(f);
    }
  }
  const char* code = std::getenv("ZK_UPDATE_STUB_EXIT");
  return code ? std::atoi(code) : 0;
}
