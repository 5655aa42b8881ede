// homework_upload: puts one page of a paper homework (a photo, a scan or a
// PDF) on the platform and returns the page descriptor that homework_create
// takes in its `pages`.
//
// The page comes from a local file, an http(s) address or a data address. Its
// kind is told by its content, never by its name; pages hold at most 20 MiB.
// Downloads are refused from this machine and the local network (judged by
// the host name, also for every redirect) and carry no credentials; only the
// upload to the platform carries the sign-in token. Nothing is written on
// this computer and nothing is retried. The tool has no catalogue entry, so
// the schema guard lets every call through; it checks its own arguments.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_HOMEWORK_UPLOAD_TOOL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_HOMEWORK_UPLOAD_TOOL_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/platformapi/rest.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools {

inline constexpr char kHomeworkUploadName[] = "homework_upload";
// A page may hold exactly this many bytes.
inline constexpr size_t kHomeworkPageLimit = 20 * 1024 * 1024;
// Bytes of the platform's upload reply read at most.
inline constexpr size_t kHomeworkUploadReplyLimit = 1024 * 1024;

struct HomeworkUploadOptions {
  // Each download and each upload as a whole.
  std::chrono::milliseconds timeout{90'000};
  // Bytes a page may hold (the messages name the 20MB default whatever this is).
  size_t page_limit = kHomeworkPageLimit;
  // Hosts downloads are refused from (IsPrivateHost). Tests that download
  // from the loopback server replace it.
  std::function<bool(std::string_view host)> refuse_host;
};

class HomeworkUploadTool : public BaseTool {
 public:
  explicit HomeworkUploadTool(CredentialsFunc creds, HomeworkUploadOptions options = {});

  // Reads `source` (trimmed) and `filename`, fetches the page, checks its size
  // and kind, uploads it and returns the platform's descriptor as compact JSON
  // (keys sorted, "<", ">" and "&" escaped, no trailing line feed).
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

  // The bytes at an http(s) address: at most the page limit of them, from
  // a host that is not refused, on status 200 only.
  base::Result<std::string> Download(const base::Context& ctx, std::string_view address) const;
  // Sends the page as the multipart field "file" to the platform and returns
  // the descriptor object of its reply (which holds a non-empty "url").
  base::Result<base::json::Value> Upload(const base::Context& ctx, const std::string& file_name,
                                         const std::string& bytes) const;

 private:
  CredentialsFunc creds_;
  size_t page_limit_;
  std::function<bool(std::string_view)> refuse_host_;
  std::unique_ptr<base::http::Client> download_http_;  // refuses redirects to refused hosts
  platformapi::RestClient upload_;
};

std::shared_ptr<HomeworkUploadTool> NewHomeworkUploadTool(CredentialsFunc creds,
                                                          HomeworkUploadOptions options = {});

namespace internal {

// ".pdf" for bytes that begin "%PDF", else SniffImageExt; "" for neither.
std::string SniffHomeworkPageExt(std::string_view bytes);

// The name a page is sent under: `name` (already trimmed; empty for none),
// else `hint`, else "homework"; an extension that is not `kind` (letter case
// ignored) is replaced by it; only the last path element ("/" or "\") stays.
std::string HomeworkFileName(std::string_view name, std::string_view hint, std::string_view kind);

}  // namespace internal
}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_HOMEWORK_UPLOAD_TOOL_H_
