/*
 * Turns the text of one message into the JSON content value sent to the model, replacing honoured
 * image marker lines with inline images. BuildRequestContent works in two passes: the first
 * decides which markers may be honoured, the second reads the files and assembles the parts in
 * line order. ImageGrants is the state shared with the agent, and a tool result's path must be
 * recorded there before the request is built for its marker to count.
 */
#include "clients/agent/desktop/internal/agent/request_content.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/utf8_path.h"
#include "base/text/base64.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/pkg/attach/markers.h"
#include "engine/tools/file/content_sniff.h"

namespace desktop::agent {

namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;
namespace fs = std::filesystem;

constexpr std::string_view kNoticeLine = "Image file: ";

// The views point into `text`, which must outlive them. There is one more line than there are line
// feeds: "a\n" gives "a" and "", and empty text gives one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The path of an un-viewed marker line, or none.
std::optional<std::string> UnviewedMarker(std::string_view line) {
  std::optional<std::string> path = TrimImageMarker(base::text::TrimSpace(line));
  // A path ending in the viewed suffix counts as ordinary text, so that image is neither sent nor
  // replaced by a placeholder.
  if (!path || path->ends_with(attach::kViewedSuffix)) return std::nullopt;
  return path;
}

// `path` with links resolved, when it lies strictly inside `folder` (also
// resolved); none otherwise.
std::optional<fs::path> ResolvedInside(const std::string& path, const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  // The weak form accepts a path whose last parts don't exist. A missing file inside the folder
  // therefore passes here and is reported as unavailable once reading fails.
  fs::path target = fs::weakly_canonical(base::fs::PathFromUtf8(path), ec);
  if (ec) return std::nullopt;
  auto r = root.begin();
  auto t = target.begin();
  // Compares whole path components, not characters: with the root /a/att, the target /a/att2/x.png
  // fails at "att2", which a plain prefix test would accept.
  for (; r != root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return std::nullopt;
  }
  if (t == target.end()) return std::nullopt;  // the folder itself
  return target;
}

// The file to read for a marker of this message, or none when the marker is
// not honoured here.
std::optional<std::string> HonouredPath(const std::string& path, const std::string& role,
                                        const ContentRules& rules) {
  if (role == engine::types::kRoleUser) {
    auto inside = ResolvedInside(path, rules.attachments_dir);
    if (!inside) return std::nullopt;
    // Hands on the resolved path, so the later read opens the location that was compared with the
    // folder, not the marker's own spelling.
    return base::fs::Utf8FromPath(*inside);
  }
  if (role == engine::types::kRoleTool) {
    // The lookup is an exact string match without resolving links, so the marker must spell the
    // path just as it was recorded.
    if (rules.grants && rules.grants->Contains(path)) return path;
  }
  return std::nullopt;
}

Value TextPart(std::string text) {
  Object part;
  part.Set("type", "text");
  part.Set("text", std::move(text));
  return Value(std::move(part));
}

// At most `limit` + 1 bytes of a regular file; none for anything else.
std::optional<std::string> ReadRegularFile(const std::string& path, uint64_t limit) {
  // Non-blocking, so opening a FIFO without a writer returns at once.
  base::Result<base::fs::ScopedFd> fd =
      base::fs::OpenForReading(base::fs::PathFromUtf8(path), {.nonblocking = true});
  if (!fd) return std::nullopt;
  // Type and size are taken from the open descriptor, so they describe the file being read even if
  // the path is replaced meanwhile.
  if (base::fs::TypeOfOpenFile(fd->get()) != base::fs::FileType::kRegular) return std::nullopt;
  base::Result<uint64_t> size = base::fs::SizeOfOpenFile(fd->get());
  if (!size || *size == 0 || *size > limit) return std::nullopt;
  // The extra byte exposes growth past the cap: a file measured at exactly 10485760 bytes is read
  // up to 10485761, and the size check then rejects it.
  base::Result<std::string> data = base::fs::ReadAll(fd->get(), static_cast<size_t>(*size) + 1);
  if (!data.has_value()) return std::nullopt;
  // The file may have grown or shrunk since it was measured.
  if (data->empty() || data->size() > limit) return std::nullopt;
  return std::move(*data);
}

}  // namespace

void ImageGrants::RecordReadResult(std::string_view result) {
  size_t nl = result.find('\n');
  if (nl == std::string_view::npos) return;
  // A marker on the first line isn't enough; without the notice on the second line nothing is
  // granted.
  if (!result.substr(nl + 1).starts_with(kNoticeLine)) return;
  std::optional<std::string> path = UnviewedMarker(result.substr(0, nl));
  if (path) Grant(std::move(*path));
}

void ImageGrants::Grant(std::string path) {
  // The lock is needed because request threads may be looking up paths at the same time. Granting
  // a path twice has no further effect, and grants last as long as the object.
  std::lock_guard lock(mu_);
  paths_.insert(std::move(path));
}

bool ImageGrants::Contains(const std::string& path) const {
  std::lock_guard lock(mu_);
  return paths_.contains(path);
}

std::optional<std::string> TrimImageMarker(std::string_view line) {
  if (!line.starts_with(attach::kImagePrefix) || !line.ends_with(']')) return std::nullopt;
  line.remove_prefix(attach::kImagePrefix.size());
  line.remove_suffix(1);
  // Inner blanks are dropped, so "[image:  a.png ]" gives "a.png" and a marker holding only blanks
  // gives none.
  std::string_view path = base::text::TrimSpace(line);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

std::optional<Value> ImageContentPart(const std::string& path) {
  std::optional<std::string> data = ReadRegularFile(path, kMaxInlineImageBytes);
  if (!data) return std::nullopt;
  // The type comes from the bytes, not the file name: a text file called x.png yields no image
  // part.
  std::string type = engine::tools::SniffContentType(*data);
  if (!type.starts_with("image/")) return std::nullopt;
  Object url;
  // The cap applies to the raw bytes; base64 writes four characters for every three, so a 10 MiB
  // file becomes about 13.3 MiB of text.
  url.Set("url", "data:" + type + ";base64," + base::text::EncodeBase64(*data));
  Object part;
  part.Set("type", "image_url");
  part.Set("image_url", Value(std::move(url)));
  return Value(std::move(part));
}

std::string MarkersToPlaceholders(std::string_view content) {
  std::string out;
  bool first = true;
  for (std::string_view line : SplitLines(content)) {
    // Line feeds go between lines only, so the text keeps exactly as many as it had.
    if (!first) out += '\n';
    first = false;
    if (std::optional<std::string> path = UnviewedMarker(line)) {
      out += "[image: " + *path +
             " — image withheld: this gateway does not accept images in tool results; ask the "
             "user to re-send it in a message if it matters]";
    } else {
      out += line;
    }
  }
  return out;
}

Value BuildRequestContent(const std::string& content, const std::string& role,
                          const ProviderPolicy& policy, const ContentRules& rules) {
  const std::vector<std::string_view> lines = SplitLines(content);
  // The file behind each line that is a marker this message may honour.
  std::vector<std::optional<std::string>> files(lines.size());
  bool any = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<std::string> path = UnviewedMarker(lines[i])) {
      files[i] = HonouredPath(*path, role, rules);
      any = any || files[i].has_value();
    }
  }
  // Without an honoured marker the content stays a plain string, byte for byte, not a list with
  // one part.
  if (!any) return Value(content);
  // Decided before any file is read. One granted marker is enough to get here, and then every
  // un-viewed marker in the text is replaced, granted or not.
  if (role == engine::types::kRoleTool && policy.no_tool_image_parts) {
    return Value(MarkersToPlaceholders(content));
  }
  Array parts;
  std::string buffer;
  auto flush = [&] {
    // Adjacent markers leave nothing buffered between them, and no empty text part is sent.
    if (buffer.empty()) return;
    parts.push_back(TextPart(std::move(buffer)));
    // A moved-from string has no specified content, so it is cleared before it is filled again.
    buffer.clear();
  };
  // With a readable image, "hi\n[image: /att/a.png]\nbye" becomes the text "hi\n", the text
  // "[image: a.png]", the image, and the text "bye\n".
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!files[i]) {
      buffer += lines[i];
      buffer += '\n';
      continue;
    }
    flush();
    // Can't be empty here: files[i] is set only for a line from which UnviewedMarker returned a
    // path.
    std::string path = *UnviewedMarker(lines[i]);
    if (std::optional<Value> image = ImageContentPart(*files[i])) {
      parts.push_back(TextPart(
          "[image: " + base::fs::Utf8FromPath(base::fs::PathFromUtf8(path).filename()) + "]"));
      parts.push_back(std::move(*image));
    } else {
      // An honoured file that is missing, empty, too large or not an image still leaves a trace,
      // so the model learns that a picture was meant.
      parts.push_back(TextPart("[image unavailable: " + path + "]"));
    }
  }
  // Sends the text after the last marker, which no later marker would flush.
  flush();
  return Value(std::move(parts));
}

}  // namespace desktop::agent
