// A fresh folder for one test, removed with everything in it when the object
// goes away.
//
//   base::testing::ScopedTempDir dir;
//   std::filesystem::path file = dir.Write("a/b.txt", "data");
//   EXPECT_EQ(dir.Read("a/b.txt"), "data");
//
// The folder is made under $TMPDIR (else /tmp) with owner-only access, and its
// path is canonical, so paths that code under test makes absolute compare
// equal to it.
#ifndef BASE_TESTING_TEMP_DIR_H_
#define BASE_TESTING_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace base::testing {

class ScopedTempDir {
 public:
  // `prefix` starts the folder's name, to tell the tests' leftovers apart.
  explicit ScopedTempDir(std::string_view prefix = "zk-test");
  // The folder is made in `parent` instead (a test that needs another file
  // system, say).
  ScopedTempDir(const std::filesystem::path& parent, std::string_view prefix);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / rel.
  std::filesystem::path Path(std::string_view rel) const;

  // Writes `data` to `rel`, making its folders; whatever stood there is
  // replaced, a link is never written through. Returns the file's path.
  std::filesystem::path Write(std::string_view rel, std::string_view data) const;
  // The bytes of `rel`, or "" when it cannot be read.
  std::string Read(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

}  // namespace base::testing

#endif  // BASE_TESTING_TEMP_DIR_H_
