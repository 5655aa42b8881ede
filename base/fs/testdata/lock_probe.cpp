// The other process of the lock test: lock_probe LOCK DIR writes DIR/started,
// takes the lock on LOCK, writes DIR/acquired, and holds the lock until
// DIR/release exists.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/fs/file_lock.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  fs::path dir = argv[2];
  std::ofstream(dir / "started").close();
  auto lock = base::fs::FileLock::Acquire(argv[1]);
  if (!lock) return 1;
  std::ofstream(dir / "acquired").close();
  for (int i = 0; i < 6000 && !fs::exists(dir / "release"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
