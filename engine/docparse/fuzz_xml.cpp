// The XML stream reader on its own, as every OOXML and ODF reader drives it:
// parsing never crashes or expands entities, element starts and ends
// balance on success, and every name handed out is a local name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/docparse/xml_stream.h"

namespace {

class Counter : public engine::docparse::internal::XmlHandler {
 public:
  void Start(std::string_view local, const char** attrs) override {
    Check(local.find(':') == std::string_view::npos, "prefixed name");
    ++depth_;
    (void)engine::docparse::internal::Attribute(attrs, "val");
  }
  void End(std::string_view local) override {
    Check(local.find(':') == std::string_view::npos, "prefixed name");
    Check(depth_ > 0, "end without a start");
    --depth_;
  }
  void Text(std::string_view text) override { text_bytes_ += text.size(); }
  int depth() const { return depth_; }
  size_t text_bytes() const { return text_bytes_; }

  static void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }

 private:
  int depth_ = 0;
  size_t text_bytes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  Counter counter;
  base::Status status = engine::docparse::internal::ParseXml(xml, counter);
  if (status) Counter::Check(counter.depth() == 0, "unbalanced elements in a good document");
  // Text reaches the handler as UTF-8. A character reference writes at most
  // four bytes from at least four ("&#9;"); a document expat reads as UTF-16
  // ("<\0" first) or declared ISO-8859-1 turns each two input bytes, or each
  // byte, into at most twice as many. Anything beyond that was expanded.
  Counter::Check(counter.text_bytes() <= 2 * xml.size(), "text grew: an entity was expanded");
  return 0;
}
