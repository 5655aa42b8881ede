/*
 * Takes one homework page from a data URI, an http(s) address or a local file, checks it and posts
 * it to the platform. Execute picks the reader by the prefix of the source, and the three branches
 * meet in one Page, whose size and leading bytes are then checked. The detected kind fixes the
 * extension of the name the page is sent under, and Upload turns the platform's reply into the
 * returned descriptor. Downloads and uploads use separate HTTP clients, so the host checks apply
 * to downloads and the token goes with the upload. The page is held in memory throughout.
 */
#include "clients/agent/desktop/internal/tools/platform/homework_upload_tool.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/http/url.h"
#include "base/json/writer.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"
#include "clients/agent/desktop/internal/tools/invalid_input.h"
#include "clients/agent/desktop/internal/tools/platform/image_data.h"
#include "clients/agent/desktop/internal/tools/platform/private_host.h"
#include "clients/agent/desktop/internal/tools/platform/source_name.h"
#include "pkg/apipath/rest_url.h"
#include "pkg/tooldesc/homework_upload_schema.h"

namespace desktop::tools {
namespace {

constexpr char kHomeworkUploadDescription[] =
    "Upload ONE page of a paper homework (a photo/scan image, or a PDF) and return {url, name, "
    "kind, size, width, height} (上传一页作业). Call it once per page, then put the returned "
    "objects into homework_create's `pages`. For a SCAN, upload the page images you actually "
    "read (extract them with run when read found no text in the PDF) — uploading the original "
    "PDF is fine for the record, but the pages you marked are the ones to include. The source is "
    "a local file path (e.g. the staged attachment path from the user's message), an http(s) "
    "URL, or a data: URI. Images (jpg/png/webp/gif) and PDFs are accepted, up to 20MB per page.";

// The result: what a standard encoder writes for a map.
constexpr base::json::WriteOptions kDescriptorJSON{.sort_keys = true, .escape_html = true};

// Both fields start empty and stay so when the input leaves them out. Execute therefore sees a
// missing source and a blank one alike, and an empty filename falls back to the name hint.
struct HomeworkUploadArgs {
  std::string source;
  std::string filename;
  void DescribeFields(FieldList& f) {
    f.Add("source", &source);
    f.Add("filename", &filename);
  }
};

// A page: its bytes and the name its source suggests ("" for none).
struct Page {
  std::string bytes;
  std::string name_hint;
};

// The count is given where the full size is known. Readers that stop just past the limit pass
// nullopt, since the bytes they hold are not the page's real size.
base::Error PageTooLarge(std::optional<uint64_t> size) {
  if (!size) return base::Error("the page exceeds the 20MB limit", base::ErrorKind::kTooLarge);
  return base::Error(fmt::format("the page exceeds the 20MB limit ({} bytes)", *size),
                     base::ErrorKind::kTooLarge);
}

// The whole file, refused by its size before its content is read when it is
// over the limit; of a file whose size is not known in advance (a device, a
// pipe) at most one buffer past the limit is read. Errors carry the system's
// text: "open <path>: no such file or directory".
base::Result<std::string> ReadPageFile(const std::string& path, size_t limit) {
  const std::filesystem::path file = base::fs::PathFromUtf8(path);
  // The system would open the path cut at the first NUL: another file.
  if (path.find('\0') != std::string::npos) {
    return base::Fail(base::fs::PathError("open", file, EINVAL));
  }
  // Opened without blocking so that a pipe nobody is writing to cannot hang the call; the EAGAIN
  // case below belongs to this choice.
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, base::fs::OpenForReading(file, {.nonblocking = true}));
  // The type and size are asked of the open descriptor, not of the path, so they describe the very
  // file that is read even if the path is replaced meanwhile.
  base::Result<base::fs::FileType> type = base::fs::TypeOfOpenFile(fd.get());
  if (!type) return base::Fail(base::fs::PathError("stat", file, base::fs::ErrnoOf(type.error())));
  if (*type == base::fs::FileType::kDirectory) {
    return base::Fail(base::fs::PathError("read", file, EISDIR));
  }
  // Only a regular file has a size worth trusting as its length. Devices and pipes skip this check
  // and rely on the bounded read below.
  if (*type == base::fs::FileType::kRegular) {
    base::Result<uint64_t> size = base::fs::SizeOfOpenFile(fd.get());
    if (!size) {
      return base::Fail(base::fs::PathError("stat", file, base::fs::ErrnoOf(size.error())));
    }
    if (*size > limit) return base::Fail(PageTooLarge(*size));
  }
  std::string bytes;
  // Asking for limit + 1 bytes tells a page of exactly the limit, which is accepted, from a longer
  // one without reading the rest. With a limit of 4096, a result of 4097 bytes means too large.
  if (base::Status read = base::fs::ReadInto(fd.get(), bytes, limit + 1); !read) {
    // A pipe with nothing in it ends the page.
    if (base::fs::ErrnoOf(read.error()) != EAGAIN) {
      return base::Fail(base::fs::PathError("read", file, base::fs::ErrnoOf(read.error())));
    }
  }
  // Grown since it was measured, or not a regular file: no count to give.
  if (bytes.size() > limit) return base::Fail(PageTooLarge(std::nullopt));
  return bytes;
}

// The connect timeout is capped by the total: a timeout shorter than the client's default connect
// timeout lowers both, and a longer one leaves the default in place.
base::http::ClientOptions HttpOptions(std::chrono::milliseconds timeout) {
  base::http::ClientOptions http;
  http.total_timeout = timeout;
  http.connect_timeout = std::min<base::http::Duration>(http.connect_timeout, timeout);
  return http;
}

}  // namespace

namespace internal {

// The result serves twice in Execute: an empty string rejects the page, and anything else becomes
// the extension of the sent name.
std::string SniffHomeworkPageExt(std::string_view bytes) {
  if (bytes.starts_with("%PDF")) return ".pdf";
  return SniffImageExt(bytes);
}

std::string HomeworkFileName(std::string_view name, std::string_view hint, std::string_view kind) {
  std::string chosen(!name.empty() ? name : !hint.empty() ? hint : "homework");
  size_t last_sep = chosen.find_last_of("/\\");
  size_t dot = chosen.rfind('.');
  // A dot counts only after the last separator. In "dir.v2/page" the dot is at 3 and the slash at
  // 6, so there is no extension: ".png" is appended and the last element, "page.png", is returned.
  bool has_ext = dot != std::string::npos && (last_sep == std::string::npos || dot > last_sep);
  // This view points into chosen, so it must not be read once chosen is changed below.
  std::string_view ext = has_ext ? std::string_view(chosen).substr(dot) : std::string_view();
  // An extension that matches apart from letter case keeps its spelling, so "page-2.PNG" stays as
  // it is for ".png". "p1.jpeg" becomes "p1.jpg", and "a." loses its bare dot before ".gif" is
  // added.
  if (!base::text::EqualFoldAscii(ext, kind)) {
    if (has_ext) chosen.erase(dot);
    chosen.append(kind);
  }
  return std::string(LastPathElement(chosen));
}

}  // namespace internal

// An empty refuse_host falls back to IsPrivateHost, so leaving the option out does not switch the
// check off. The same predicate then serves three points: the address given (in Download), each
// redirect target and the IP address being connected to.
HomeworkUploadTool::HomeworkUploadTool(CredentialsFunc creds, HomeworkUploadOptions options)
    : BaseTool(kHomeworkUploadName, kHomeworkUploadDescription,
               std::string(tooldesc::HomeworkUploadSchema())),
      creds_(std::move(creds)),
      page_limit_(options.page_limit),
      refuse_host_(options.refuse_host ? std::move(options.refuse_host)
                                       : std::function<bool(std::string_view)>(IsPrivateHost)),
      upload_(platformapi::RestOptions{.timeout = options.timeout,
                                       .max_reply_bytes = kHomeworkUploadReplyLimit}) {
  base::http::ClientOptions download = HttpOptions(options.timeout);
  // A public address must not lead the download to this machine or the local
  // network either.
  download.redirects = base::http::RedirectPolicy::kAsk;
  // The hook holds its own copy of the predicate, so it does not depend on the tool object. A
  // redirect target that cannot be parsed ends the download as well, since its host could not be
  // judged.
  download.redirect_hook = [refuse = refuse_host_](const base::http::RedirectInfo& hop) {
    base::Result<base::http::Url> to = base::http::ParseUrl(hop.to_url);
    if (!to) return base::Status(base::Fail(std::move(to).error()));
    if (refuse(to->host)) {
      return base::Status(
          base::Fail(fmt::format("refusing to download from a private address: {}", to->host),
                     base::ErrorKind::kNetwork));
    }
    return base::Ok();
  };
  // A name that resolves to this machine or the local network is refused at
  // connect time, whatever it looked like.
  download.dial_check = [refuse = refuse_host_](std::string_view ip, int) {
    if (refuse(ip)) {
      return base::Status(
          base::Fail(fmt::format("refusing to download from a private address: {}", ip),
                     base::ErrorKind::kNetwork));
    }
    return base::Ok();
  };
  download_http_ = std::make_unique<base::http::Client>(std::move(download));
}

// The checks run from local to remote: arguments, page bytes, size, kind, and only then the
// upload. A bad page therefore costs no platform request, and missing credentials are reported
// only after the page has been read and accepted.
base::Result<std::string> HomeworkUploadTool::Execute(const base::Context& ctx,
                                                      std::string_view input) {
  HomeworkUploadArgs args;
  RETURN_IF_ERROR(internal::DecodeToolInput(input, args));
  std::string source(base::text::TrimSpace(args.source));
  if (source.empty()) return base::Fail("source is required");

  Page page;
  if (source.starts_with("data:")) {
    ASSIGN_OR_RETURN(page.bytes, DecodeDataURI(source));
  } else if (source.starts_with("http://") || source.starts_with("https://")) {
    ASSIGN_OR_RETURN(page.bytes, Download(ctx, source));
    page.name_hint = AddressNameHint(source);
  } else {
    ASSIGN_OR_RETURN(page.bytes, ReadPageFile(source, page_limit_));
    page.name_hint = std::string(LastPathElement(source));
  }

  if (page.bytes.empty()) return base::Fail("the homework page is empty");
  // Files and downloads were already held to the limit while being read. A data URI is decoded
  // whole first, so this is where its size is checked, and the exact count is known.
  if (page.bytes.size() > page_limit_) return base::Fail(PageTooLarge(page.bytes.size()));
  std::string kind = internal::SniffHomeworkPageExt(page.bytes);
  if (kind.empty()) {
    return base::Fail("unsupported page format — send an image (jpg/png/webp/gif) or a PDF");
  }
  std::string file_name =
      internal::HomeworkFileName(base::text::TrimSpace(args.filename), page.name_hint, kind);
  ASSIGN_OR_RETURN(base::json::Value descriptor, Upload(ctx, file_name, page.bytes));
  return base::json::Write(descriptor, kDescriptorJSON);
}

base::Result<std::string> HomeworkUploadTool::Download(const base::Context& ctx,
                                                       std::string_view address) const {
  ASSIGN_OR_RETURN(base::http::Url url, base::http::ParseUrl(address), "invalid url");
  // Checked before the client is used, so a refused host sees no connection. The hooks set in the
  // constructor cover what the address alone cannot show: redirects and name resolution.
  if (refuse_host_(url.host)) {
    return base::Fail(fmt::format("refusing to download from a private address: {}", url.host));
  }
  ASSIGN_OR_RETURN(auto stream,
                   download_http_->Open(ctx, base::http::Request::Get(std::string(address))),
                   "download failed");
  if (stream->status() != 200) {
    return base::Fail(fmt::format("download failed: HTTP {}", stream->status()));
  }
  // One byte past the limit tells an oversized page; the rest is not read.
  std::string bytes;
  // Each piece is cut so that bytes never grows beyond the limit plus one. With a limit of 4096
  // and 4000 bytes held, at most 97 more are taken; reaching 4097 ends the loop and marks the page
  // as too large.
  while (bytes.size() <= page_limit_) {
    ASSIGN_OR_RETURN(auto piece, stream->Read(), "download failed");
    if (piece.kind == base::http::ResponseStream::Piece::Kind::kEnd) break;
    bytes.append(piece.data.substr(0, page_limit_ + 1 - bytes.size()));
  }
  stream->Close();
  if (bytes.size() > page_limit_) return base::Fail(PageTooLarge(std::nullopt));
  return bytes;
}

base::Result<base::json::Value> HomeworkUploadTool::Upload(const base::Context& ctx,
                                                           const std::string& file_name,
                                                           const std::string& bytes) const {
  // Credentials are fetched anew for each upload, so a later sign-in takes effect without
  // rebuilding the tool. An unset function counts as being signed out.
  PlatformCredentials creds = creds_ ? creds_() : PlatformCredentials{};
  if (creds.base_url.empty() || creds.token.empty()) return base::Fail(kNoCredentialsMessage);
  base::http::Request request;
  request.method = "POST";
  request.url = apipath::BackendRestURL(creds.base_url, "/v1/homework/upload");
  RETURN_IF_ERROR(platformapi::SetBearer(request, creds.token), "upload failed");
  request.multipart = {{"file", bytes, file_name, "application/octet-stream"}};
  ASSIGN_OR_RETURN(platformapi::RestReply reply, upload_.Exchange(ctx, request), "upload failed");
  // Only 200 is accepted; even a 201 with a well-formed body is an error. The trimmed body goes
  // into the message.
  if (reply.status != 200) {
    return base::Fail(
        fmt::format("upload failed: HTTP {} {}", reply.status, base::text::TrimSpace(reply.body)));
  }
  auto unexpected = [](base::Error cause) {
    return base::Fail(base::Error::Wrap("unexpected upload response", std::move(cause)));
  };
  base::Result<platformapi::Envelope> envelope = platformapi::DecodeEnvelope(reply.body);
  if (!envelope) return unexpected(std::move(envelope).error());
  base::Result<std::optional<base::json::Value>> decoded = platformapi::ParseData(*envelope);
  if (!decoded) return unexpected(std::move(decoded).error());
  // Missing or null data is treated as an empty object. This lets a reply such as code 7 with null
  // data reach the code check and report the platform's message, while code 0 without data fails
  // on the missing url.
  base::json::Value data = base::json::Value::MakeObject();
  if (decoded->has_value() && !(*decoded)->is_null()) {
    if (!(*decoded)->is_object()) {
      return unexpected(base::Error("data is not a JSON object", base::ErrorKind::kParse));
    }
    data = **std::move(decoded);
  }
  if (envelope->code != 0) return base::Fail(fmt::format("upload failed: {}", envelope->message));
  // The descriptor is useless to homework_create without an address, so a url that is absent,
  // empty or not a string fails the call. The other members are passed on unchecked.
  const base::json::Value* url = data.Find("url");
  if (url == nullptr || !url->is_string() || url->AsString().empty()) {
    return base::Fail("upload failed: the server returned no url");
  }
  return data;
}

std::shared_ptr<HomeworkUploadTool> NewHomeworkUploadTool(CredentialsFunc creds,
                                                          HomeworkUploadOptions options) {
  return std::make_shared<HomeworkUploadTool>(std::move(creds), std::move(options));
}

}  // namespace desktop::tools
