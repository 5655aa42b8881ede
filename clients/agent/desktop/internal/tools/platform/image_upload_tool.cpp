#include "clients/agent/desktop/internal/tools/platform/image_upload_tool.h"

#include <fmt/core.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/http/url.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"
#include "clients/agent/desktop/internal/tools/invalid_input.h"
#include "clients/agent/desktop/internal/tools/platform/image_data.h"
#include "clients/agent/desktop/internal/tools/platform/private_host.h"
#include "clients/agent/desktop/internal/tools/platform/source_name.h"
#include "clients/agent/desktop/internal/tools/tool.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::tools {
namespace {

constexpr char kImageUploadDescription[] =
    "Upload an image from a local file path, an http(s) URL, or a data:URI and return its public "
    "URL (上传图片并返回可直接嵌入题目的 URL). Call this BEFORE creating or editing questions "
    "that contain pictures, then embed the returned url in the question HTML as <img "
    "src=\"url\">. If this tool is unavailable, skip the images and submit the question as text "
    "only.";

constexpr char kSchema[] =
    R"js({"properties":{"filename":{"description":"Optional filename; when omitted (or when the )js"
    R"js(extension mismatches) the extension is derived from the image content","type":"string"},)js"
    R"js("source":{"description":"Image source: local file path (e.g. C:\\pics\\fig.png), http(s) )js"
    R"js(URL, or data:image/...;base64,... (Required)","type":"string"}},"required":["source"],)js"
    R"js("type":"object"})js";

struct ImageUploadArgs {
  std::string source;
  std::string filename;
  void DescribeFields(FieldList& f) {
    f.Add("source", &source);
    f.Add("filename", &filename);
  }
};

base::Error TooLarge(uint64_t size) {
  return base::Error(fmt::format("image exceeds the 10MB limit ({} bytes)", size),
                     base::ErrorKind::kTooLarge);
}

// A local picture: only a regular file, refused by its size before its
// content is read, and never more than one byte past the limit read (a file
// growing meanwhile cannot make the read run on). A FIFO or a device is
// refused at once: opening does not wait for a writer, and nothing is read.
base::Result<std::string> ReadImageFile(const std::string& path) {
  const std::filesystem::path file = base::fs::PathFromUtf8(path);
  // The system would open the path cut at the first NUL: another file.
  if (path.find('\0') != std::string::npos) {
    return base::Fail(base::fs::PathError("open", file, EINVAL));
  }
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, base::fs::OpenForReading(file, {.nonblocking = true}));
  base::Result<base::fs::FileType> type = base::fs::TypeOfOpenFile(fd.get());
  if (!type) return base::Fail(base::fs::PathError("stat", file, base::fs::ErrnoOf(type.error())));
  if (*type != base::fs::FileType::kRegular) {
    return base::Fail(fmt::format("read {}: not a regular file", path));
  }
  base::Result<uint64_t> size = base::fs::SizeOfOpenFile(fd.get());
  if (!size) return base::Fail(base::fs::PathError("stat", file, base::fs::ErrnoOf(size.error())));
  if (*size > kImageLimit) return base::Fail(TooLarge(*size));
  // One byte past the measured size shows a file that grew meanwhile.
  base::Result<std::string> bytes = base::fs::ReadAll(fd.get(), static_cast<size_t>(*size) + 1);
  if (!bytes.has_value()) {
    return base::Fail(base::fs::PathError("read", file, base::fs::ErrnoOf(bytes.error())));
  }
  if (bytes->size() > kImageLimit) return base::Fail(TooLarge(bytes->size()));
  return bytes;
}

base::Error UnexpectedReply(base::Error cause) {
  return base::Error::Wrap("unexpected upload response", std::move(cause));
}

// {code, message, data: {path}}, read as strictly as a typed record.
base::Result<std::string> ReadUploadReply(std::string_view body) {
  base::Result<platformapi::Envelope> envelope = platformapi::DecodeEnvelope(body);
  if (!envelope) return base::Fail(UnexpectedReply(std::move(envelope).error()));
  base::Result<std::optional<base::json::Value>> data = platformapi::ParseData(*envelope);
  if (!data) return base::Fail(UnexpectedReply(std::move(data).error()));
  std::string path;
  if (data->has_value() && !(*data)->is_null()) {
    if (!(*data)->is_object()) {
      return base::Fail(
          UnexpectedReply(base::Error("cannot read data as an object", base::ErrorKind::kParse)));
    }
    if (!base::json::ReadString(**data, "path", &path)) {
      return base::Fail(UnexpectedReply(
          base::Error("cannot read data.path as a string", base::ErrorKind::kParse)));
    }
  }
  if (envelope->code != 0 || path.empty()) {
    return base::Fail(fmt::format("upload failed: {}", envelope->message));
  }
  return path;
}

HomeworkUploadOptions FetcherOptions(const ImageUploadOptions& options) {
  HomeworkUploadOptions out;
  out.timeout = options.timeout;
  out.page_limit = kImageLimit;
  out.refuse_host = options.refuse_host;
  return out;
}

}  // namespace

ImageUploadTool::ImageUploadTool(CredentialsFunc creds, ImageUploadOptions options)
    : BaseTool(kImageUploadName, kImageUploadDescription, kSchema),
      creds_(std::move(creds)),
      // The fetcher never uploads: it is given no credentials.
      fetcher_(NewHomeworkUploadTool(CredentialsFunc(), FetcherOptions(options))),
      upload_(platformapi::RestOptions{.timeout = options.timeout,
                                       .max_reply_bytes = kImageUploadReplyLimit}) {}

base::Result<std::string> ImageUploadTool::Execute(const base::Context& ctx,
                                                   std::string_view input) {
  ImageUploadArgs args;
  RETURN_IF_ERROR(internal::DecodeToolInput(input, args));
  // A view: a data address may be as large as the picture itself.
  std::string_view source = base::text::TrimSpace(args.source);
  if (source.empty()) return base::Fail("source is required");

  std::string bytes;
  std::string name_hint;
  if (source.starts_with("data:")) {
    ASSIGN_OR_RETURN(bytes, DecodeDataURI(source));
  } else if (source.starts_with("http://") || source.starts_with("https://")) {
    ASSIGN_OR_RETURN(bytes, Download(ctx, source));
    name_hint = AddressNameHint(source);
  } else {
    ASSIGN_OR_RETURN(bytes, ReadImageFile(std::string(source)));
    name_hint = std::string(LastPathElement(source));
  }
  // The source text is not needed past here; let it go before the upload.
  source = {};
  std::string().swap(args.source);

  if (bytes.empty()) return base::Fail("image is empty");
  if (bytes.size() > kImageLimit) return base::Fail(TooLarge(bytes.size()));
  // Told before any credentials are asked for: what is no picture is never
  // sent anywhere.
  std::string kind = SniffImageExt(bytes);
  if (kind.empty()) return base::Fail("unsupported or unrecognized image format");
  std::string file_name = internal::HomeworkFileName(base::text::TrimSpace(args.filename),
                                                     name_hint.empty() ? "image" : name_hint, kind);
  ASSIGN_OR_RETURN(std::string path, Upload(ctx, file_name, std::move(bytes)));
  return base::json::Write(base::json::Value(base::json::Object{{"url", std::move(path)}}),
                           base::json::kCompact);
}

base::Result<std::string> ImageUploadTool::Download(const base::Context& ctx,
                                                    std::string_view address) const {
  auto bytes = fetcher_->Download(ctx, address);
  if (!bytes && bytes.error().kind() == base::ErrorKind::kTooLarge) {
    return base::Fail(base::Error("image exceeds the 10MB limit", base::ErrorKind::kTooLarge));
  }
  return bytes;
}

base::Result<std::string> ImageUploadTool::Upload(const base::Context& ctx,
                                                  const std::string& file_name,
                                                  std::string bytes) const {
  PlatformCredentials creds = creds_ ? creds_() : PlatformCredentials{};
  if (creds.base_url.empty() || creds.token.empty()) return base::Fail(kNoCredentialsMessage);
  base::http::Request request;
  request.method = "POST";
  request.url = apipath::BackendRestURL(creds.base_url, "/v1/upload/image");
  RETURN_IF_ERROR(platformapi::SetBearer(request, creds.token), "upload failed");
  // The form encoder escapes '"', CR and LF in the file name, so a name
  // cannot end its header line or add one.
  request.multipart = {{"file", std::move(bytes), file_name, "application/octet-stream"}};
  ASSIGN_OR_RETURN(platformapi::RestReply reply, upload_.Exchange(ctx, request), "upload failed");
  if (reply.status != 200) {
    // A server's error page may be long; the start says what went wrong.
    return base::Fail(fmt::format(
        "upload failed: HTTP {} {}", reply.status,
        base::text::TruncateToBytes(base::text::TrimSpace(reply.body), kImageUploadQuoteLimit)));
  }
  return ReadUploadReply(reply.body);
}

std::shared_ptr<ImageUploadTool> NewImageUploadTool(CredentialsFunc creds,
                                                    ImageUploadOptions options) {
  return std::make_shared<ImageUploadTool>(std::move(creds), std::move(options));
}

}  // namespace desktop::tools
