// Another process on a database file, for the tests that need one where no
// sqlite3 program is installed (Windows): sql_probe FILE SQL runs the
// statements and prints each result row's columns separated by '|'.
#include <sqlite3.h>

#include <cstdio>

namespace {

int PrintRow(void* /*unused*/, int columns, char** values, char** /*names*/) {
  for (int i = 0; i < columns; ++i) {
    std::printf("%s%s", i > 0 ? "|" : "", values[i] != nullptr ? values[i] : "");
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sql_probe FILE SQL\n");
    return 64;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    std::fprintf(stderr, "open: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, argv[2], PrintRow, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error != nullptr ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
