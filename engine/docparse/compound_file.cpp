#include "engine/docparse/compound_file.h"

#include <fmt/format.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

namespace engine::docparse::internal {
namespace {

constexpr size_t kStreamReadChunk = 64 * 1024;

}  // namespace

struct CompoundFile::Objects {
  struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
  };
  template <typename T>
  using Ptr = std::unique_ptr<T, Unref>;

  Ptr<GsfInput> input;
  Ptr<GsfInfile> ole;
};

CompoundFile::CompoundFile(std::unique_ptr<Objects> objects) : objects_(std::move(objects)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

base::Result<CompoundFile> CompoundFile::Open(std::string_view data) {
  auto objects = std::make_unique<Objects>();
  objects->input.reset(gsf_input_memory_new(reinterpret_cast<const guint8*>(data.data()),
                                            static_cast<gsf_off_t>(data.size()), FALSE));
  if (!objects->input) return base::Fail("compound file: out of memory", base::ErrorKind::kIo);
  GError* error = nullptr;
  objects->ole.reset(gsf_infile_msole_new(objects->input.get(), &error));
  if (!objects->ole) {
    std::string text = error != nullptr && error->message != nullptr
                           ? std::string(error->message)
                           : std::string("not an OLE compound file");
    if (error != nullptr) g_error_free(error);
    return base::Fail(fmt::format("compound file: {}", text), base::ErrorKind::kParse);
  }
  return CompoundFile(std::move(objects));
}

base::Result<std::optional<std::string>> CompoundFile::ReadStream(const std::string& name,
                                                                  Budget& budget) {
  Objects::Ptr<GsfInput> stream(gsf_infile_child_by_name(objects_->ole.get(), name.c_str()));
  if (!stream) return std::optional<std::string>();
  gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0)
    return base::Fail(fmt::format("stream \"{}\": bad size", name), base::ErrorKind::kIo);
  uint64_t total = 0;
  // Counting the claimed size first refuses a forged size before any allocation.
  RETURN_IF_ERROR(budget.Add(name, total, static_cast<uint64_t>(size)));
  std::string out;
  out.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out.size()) {
    size_t n = std::min(kStreamReadChunk, out.size() - done);
    if (gsf_input_read(stream.get(), n, reinterpret_cast<guint8*>(out.data() + done)) == nullptr) {
      return base::Fail(fmt::format("stream \"{}\": read failed at byte {}", name, done),
                        base::ErrorKind::kIo);
    }
    done += n;
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace engine::docparse::internal
