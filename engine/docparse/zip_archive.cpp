/*
 * Reads zip archives from memory through libzip. Open lists every entry's name and size once, and
 * an entry's position in that list is the index that Find returns and Stream and Read take. Stream
 * decompresses a member in chunks, charging each to the budget before the sink sees it, and Read
 * is built on Stream with a cap on the bytes kept. The caller's buffer is not copied, so it must
 * outlive the archive.
 */
#include "engine/docparse/zip_archive.h"

#include <fmt/format.h>
#include <zip.h>

namespace engine::docparse::internal {
namespace {

constexpr size_t kMemberReadChunk = 64 * 1024;

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Lowers the first letter unless the second is also a capital: "Not a zip archive" changes, "CRC
// error" does not. It copies the text, so callers can release the error afterwards.
base::Error ZipError(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  // Lower-case first letter, the way wrapped error texts read.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return base::Error(std::move(text), base::ErrorKind::kParse);
}

}  // namespace

// Closes the archive without writing anything back.
void ZipArchive::Closer::operator()(zip* z) const { zip_discard(z); }

ZipArchive::ZipArchive(zip* z) : zip_(z) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

base::Result<ZipArchive> ZipArchive::Open(std::string_view data) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    base::Error e = ZipError(&error);
    zip_error_fini(&error);
    return base::Fail(std::move(e));
  }
  zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (z == nullptr) {
    // libzip takes over the source only when the open succeeds, so on failure it must be freed
    // here.
    zip_source_free(source);
    base::Error e = ZipError(&error);
    zip_error_fini(&error);
    return base::Fail(std::move(e));
  }
  zip_error_fini(&error);
  // From here on the wrapper owns the handle and closes it on every way out.
  ZipArchive archive(z);
  zip_int64_t count = zip_get_num_entries(z, 0);
  archive.members_.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    Member m;
    // An entry without a readable name is still added, with an empty one, to keep positions equal
    // to libzip's indexes.
    if (const char* name = zip_get_name(z, i, ZIP_FL_ENC_RAW)) m.name = name;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, ZIP_FL_ENC_RAW, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      m.size = st.size;
    }
    archive.members_.push_back(std::move(m));
  }
  return archive;
}

std::optional<size_t> ZipArchive::Find(std::string_view name) const {
  // Exact, case-sensitive comparison; with duplicate names the first entry wins.
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name == name) return i;
  }
  return std::nullopt;
}

base::Status ZipArchive::Stream(size_t index, Budget& budget,
                                const std::function<base::Status(std::string_view)>& sink) {
  // at() throws for an index outside the member list.
  const std::string& name = members_.at(index).name;
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_.get(), index, 0));
  if (!file) {
    return base::Fail(fmt::format("open member \"{}\": {}", name, zip_strerror(zip_.get())),
                      base::ErrorKind::kIo);
  }
  uint64_t member_total = 0;
  std::string buf(kMemberReadChunk, '\0');
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
    if (n < 0) {
      // A member that opens but does not decompress is damaged input.
      return base::Fail(fmt::format("read member \"{}\": {}", name, zip_file_strerror(file.get())),
                        base::ErrorKind::kParse);
    }
    if (n == 0) break;
    // Charged before delivery, so a chunk that breaks the budget never reaches the sink.
    RETURN_IF_ERROR(budget.Add(name, member_total, static_cast<uint64_t>(n)));
    RETURN_IF_ERROR(sink(std::string_view(buf.data(), static_cast<size_t>(n))));
  }
  return base::Ok();
}

base::Result<std::string> ZipArchive::Read(size_t index, Budget& budget, size_t max_bytes) {
  std::string out;
  // A private error kind would do too; this marks "stop, we have enough".
  static const base::Error kEnough("enough");
  base::Status st = Stream(index, budget, [&](std::string_view chunk) -> base::Status {
    size_t room = max_bytes - out.size();
    // Also stops when the chunk fits exactly, which saves decompressing the rest. With a cap of
    // 100,000 and full chunks, the first 65,536 bytes are kept whole and the second chunk is cut
    // to 34,464.
    if (chunk.size() >= room) {
      out.append(chunk.substr(0, room));
      return base::Fail(kEnough);
    }
    out.append(chunk);
    return base::Ok();
  });
  // A full buffer means the stop was deliberate and counts as success; an error with fewer bytes
  // is a real failure.
  if (!st && out.size() < max_bytes) return base::Fail(std::move(st).error());
  return out;
}

}  // namespace engine::docparse::internal
