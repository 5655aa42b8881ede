// image_upload: puts one picture on the platform's image store and returns
// the address the platform serves it under, so that questions the assistant
// writes can embed it.
//
// The picture comes from a local file, an http(s) address or a data address;
// its kind is told by its content, never by its name, and it holds at most
// 10 MiB. Downloads share the homework upload's guard: refused from this
// machine and the local network (by the host name before connecting, by the
// resolved address at every connect and for every redirect) and sent without
// credentials. Local sources must be regular files, measured before they are
// read. Only the upload to the platform carries the sign-in token, and only
// once the bytes are known to be a picture. Nothing is written locally and
// nothing is retried.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_IMAGE_UPLOAD_TOOL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_IMAGE_UPLOAD_TOOL_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "clients/agent/desktop/internal/platformapi/rest.h"
#include "clients/agent/desktop/internal/tools/platform/homework_upload_tool.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools {

inline constexpr char kImageUploadName[] = "image_upload";
// An image may hold exactly this many bytes.
inline constexpr size_t kImageLimit = 10 * 1024 * 1024;
// Bytes of the platform's upload reply read at most.
inline constexpr size_t kImageUploadReplyLimit = 1024 * 1024;
// Bytes of a refused upload's reply quoted in the error at most.
inline constexpr size_t kImageUploadQuoteLimit = 1000;

struct ImageUploadOptions {
  // Each download and each upload as a whole.
  std::chrono::milliseconds timeout{30'000};
  // Hosts downloads are refused from (IsPrivateHost). Tests that download
  // from the loopback server replace it.
  std::function<bool(std::string_view host)> refuse_host;
};

class ImageUploadTool : public BaseTool {
 public:
  explicit ImageUploadTool(CredentialsFunc creds, ImageUploadOptions options = {});

  // Reads `source` (trimmed) and `filename`, fetches the picture, checks its
  // size and kind, uploads it and returns {"url": path} as compact JSON with
  // "<", ">" and "&" escaped and no trailing line feed.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

  // The bytes at an http(s) address: at most kImageLimit of them, from a host
  // that is not refused, on status 200 only.
  base::Result<std::string> Download(const base::Context& ctx, std::string_view address) const;
  // Sends the picture as the multipart field "file" to "/v1/upload/image"
  // and returns the path of the platform's reply.
  base::Result<std::string> Upload(const base::Context& ctx, const std::string& file_name,
                                   std::string bytes) const;

 private:
  CredentialsFunc creds_;
  // The homework upload's guarded download, bounded to the image limit.
  std::shared_ptr<HomeworkUploadTool> fetcher_;
  platformapi::RestClient upload_;
};

// The tool the desktop services register at every model bootstrap.
std::shared_ptr<ImageUploadTool> NewImageUploadTool(CredentialsFunc creds,
                                                    ImageUploadOptions options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_IMAGE_UPLOAD_TOOL_H_
