/*
 * Turns web addresses into stored page text and short summaries. Client::Fetch normalizes its
 * arguments, runs FetchOne on one thread per address behind a semaphore, then builds the summaries
 * and moves the pages into the store. FetchOne checks the address, reads the reply up to a size
 * cap and, for a 2xx reply in readable mode, passes the body to ExtractDoc, which picks the PDF,
 * document, HTML or plain text route. A page's failure is recorded in its own error field and
 * leaves the other pages alone; bad arguments or a finished context fail the whole call.
 */
#include "engine/websearch/fetch.h"

#include <fmt/core.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/charset/decode_text.h"
#include "base/fs/io.h"
#include "base/sync/semaphore.h"
#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "base/text/utf8.h"
#include "engine/docparse/docparse.h"
#include "engine/websearch/client.h"
#include "engine/websearch/html_text.h"
#include "engine/websearch/provider.h"
#include "engine/websearch/scratch_file.h"

namespace engine::websearch {
namespace json = base::json;

namespace {

// Case-sensitive, so callers that want to match any case lower the hay first and pass a lower-case
// needle.
bool Contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes the body to a new owner-only "orvane-fetch-*<ext>" file, parses it
// and removes it on every path. `prefix` leads each message of the file steps.
base::Result<std::string> ParseThroughTempFile(std::string_view body, const std::string& ext,
                                               std::string_view prefix) {
  ScratchResult made = CreateScratchFile("orvane-fetch-", ext);
  if (made.error != 0) {
    return base::Fail(
        base::Error(fmt::format("{}create temp file: {}", prefix, ErrnoText(made.error)),
                    base::ErrorKind::kIo));
  }
  const std::string path = made.file.path;
  // Declared only after the file exists, so a failed creation removes nothing, while each return
  // below removes the file, even after a successful parse.
  struct Remove {
    std::string path;
    ~Remove() { RemoveScratchFile(path); }
  } remove{path};
  // The guard knows only the path, so a failed write must close the descriptor here. The result of
  // that close is dropped to keep the write error as the one reported.
  if (base::Status written = base::fs::WriteAll(made.file.fd, body); !written.has_value()) {
    (void)CloseScratchFile(made.file.fd);
    return base::Fail(base::Error(
        fmt::format("{}write temp file: {}", prefix, ErrnoText(base::fs::ErrnoOf(written.error()))),
        base::ErrorKind::kIo));
  }
  // Closed before parsing because the parser opens the file by path, and checked because a write
  // error may surface only at close.
  if (int err = CloseScratchFile(made.file.fd); err != 0) {
    return base::Fail(base::Error(fmt::format("{}close temp file: {}", prefix, ErrnoText(err)),
                                  base::ErrorKind::kIo));
  }
  auto text = docparse::ParseDocument(path);
  // The prefix also acts as a switch: a non-empty one wraps the parser's error under "pdf", an
  // empty one lets it through unchanged.
  if (!text.has_value() && !prefix.empty()) {
    return base::Fail(base::Error::Wrap("pdf", std::move(text.error())));
  }
  return text;
}

// An address that does not split gives an empty path, which TempExtension turns into ".bin".
std::string PathOf(std::string_view address) {
  auto parts = SplitUrl(base::text::TrimSpace(address));
  return parts.has_value() ? parts->path : std::string();
}

// Tries the extracted article, then the whole page as Markdown, then plain text extraction. An
// attempt fills title, via and content only once it has non-blank text, so a failed one leaves
// nothing half set for the next.
void ExtractHTML(StoredURL& out, std::string_view body) {
  auto decoded = base::charset::DecodeText(body, out.mime_type);
  if (!decoded.has_value()) {
    out.error = decoded.error().message();
    return;
  }
  std::string title = DocumentTitle(*decoded);
  // The host label is the last resort for a title. An article title found below replaces this
  // value, and stays in use even if the article itself has no text and a later attempt supplies
  // the content.
  if (title.empty()) title = HostLabel(out.url);
  auto article = ExtractArticle(*decoded, out.url);
  if (article.has_value()) {
    std::string article_title(base::text::TrimSpace(article->title));
    if (!article_title.empty()) title = article_title;
    auto md = HtmlToMarkdown(article->html, out.url);
    if (md.has_value()) {
      std::string text(base::text::TrimSpace(*md));
      if (!text.empty()) {
        out.title = title;
        out.via = "html";
        out.content = CapStoredText(text);
        return;
      }
    }
  }
  auto whole = HtmlToMarkdown(*decoded, out.url);
  if (whole.has_value()) {
    std::string text = CollapseMarkdown(*whole);
    if (!text.empty()) {
      out.title = title;
      out.via = "html";
      out.content = CapStoredText(text);
      return;
    }
  }
  // This attempt works on the undecoded body and the address's path, not on the decoded text used
  // above.
  auto plain = docparse::ExtractText(PathOf(out.url), body);
  if (plain.has_value() && !base::text::TrimSpace(*plain).empty()) {
    out.title = title;
    out.via = "html-text";
    out.content = CapStoredText(*plain);
    return;
  }
  // via is set next to the error, so the summary still shows that the HTML route was taken; title
  // and content stay empty.
  out.via = "html";
  out.error = "the page yielded no readable text (it may be script-rendered or a paywall)";
}

// The order of the tests matters. The PDF and document tests look at the body, so they also catch
// files sent under a vague type such as "application/octet-stream". HTML must come before the
// general text test, which would also accept "text/html" and "application/xhtml+xml" and store the
// markup itself.
void ExtractDoc(StoredURL& out, std::string_view body) {
  std::string type = base::text::ToLowerAscii(out.mime_type);
  if (body.starts_with("%PDF") || Contains(type, "application/pdf")) {
    auto text = ParseThroughTempFile(body, ".pdf", "pdf: ");
    if (!text.has_value()) {
      out.error = text.error().message();
      return;
    }
    out.title = FirstPDFTitle(*text);
    out.via = "pdf";
    out.content = CapStoredText(*text);
    return;
  }
  if (docparse::NeedsExtraction(body)) {
    // The extension comes from the address, so "/files/report.docx" is parsed as a ".docx" file.
    // The empty prefix leaves error messages without a lead.
    auto text = ParseThroughTempFile(body, TempExtension(PathOf(out.url)), "");
    if (!text.has_value()) {
      out.error = text.error().message();
      return;
    }
    out.title = HostLabel(out.url);
    out.via = "document";
    out.content = CapStoredText(*text);
    return;
  }
  if (type.starts_with("image/")) {
    out.error =
        "the URL is an image, not text — fetch the page that shows it, or attach the image to "
        "the conversation";
    return;
  }
  if (IsHTML(out.mime_type, body)) {
    ExtractHTML(out, body);
    return;
  }
  // Substring tests also cover compound types such as "application/ld+json" and
  // "application/rss+xml". An empty type matches nothing here, so a reply without a Content-Type
  // is read only when its body was recognized above.
  if (type.starts_with("text/") || Contains(type, "json") || Contains(type, "xml") ||
      Contains(type, "csv") || Contains(type, "javascript")) {
    auto decoded = base::charset::DecodeText(body, out.mime_type);
    if (!decoded.has_value()) {
      out.error = decoded.error().message();
      return;
    }
    out.title = HostLabel(out.url);
    out.via = "text";
    out.content = CapStoredText(*decoded);
    return;
  }
  out.error = fmt::format(
      "cannot read {} as text (content type {}) — only HTML, PDF, office documents and text "
      "formats are supported",
      base::text::Quote(HostLabel(out.url)), base::text::Quote(out.mime_type));
}

}  // namespace

json::Value ToJson(const FetchResponse& response) {
  json::Array urls;
  for (const URLSummary& s : response.urls) {
    json::Value item = json::Value::MakeObject({{"url", s.url}});
    if (!s.title.empty()) item["title"] = s.title;
    if (!s.mime_type.empty()) item["mimeType"] = s.mime_type;
    // Status 0 means that no reply was opened, for example after a refused address or a failed
    // connection, so the key is left out.
    if (s.status != 0) item["status"] = s.status;
    if (!s.via.empty()) item["via"] = s.via;
    item["chars"] = s.chars;
    if (!s.excerpt.empty()) item["excerpt"] = s.excerpt;
    item["error"] = s.error;
    urls.push_back(std::move(item));
  }
  return json::Value::MakeObject({{"responseId", response.response_id},
                                  {"urls", json::Value(std::move(urls))},
                                  {"hint", response.hint}});
}

base::Result<std::vector<std::string>> NormalizeFetchURLs(std::string_view url,
                                                          const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  // Keeps first-seen order and compares the trimmed text exactly: url "a" with the list " a ",
  // "b", "" gives "a", "b". Addresses that differ only in case both stay.
  auto add = [&](std::string_view raw) {
    std::string u(base::text::TrimSpace(raw));
    if (u.empty()) return;
    for (const std::string& seen : out) {
      if (seen == u) return;
    }
    out.push_back(std::move(u));
  };
  add(url);
  for (const std::string& u : urls) add(u);
  if (out.empty()) {
    return base::Fail(base::Error("a URL is required (pass url or a non-empty urls list)",
                                  base::ErrorKind::kInvalidArgument));
  }
  // Counted after blanks and repeats are dropped, so a list of five entries with three distinct
  // addresses passes.
  if (out.size() > kMaxFetchURLs) {
    return base::Fail(base::Error(
        fmt::format("too many URLs: {} (max {} per call — fetch the ones you will actually read)",
                    out.size(), kMaxFetchURLs),
        base::ErrorKind::kInvalidArgument));
  }
  return out;
}

base::Result<std::string> NormalizeFetchMode(std::string_view mode) {
  std::string m = base::text::ToLowerAscii(base::text::TrimSpace(mode));
  if (m.empty()) return std::string("readable");
  if (m == "readable" || m == "raw") return m;
  // The message quotes the mode as the caller gave it, before trimming and lowering.
  return base::Fail(
      base::Error(fmt::format("mode must be readable or raw (got {})", base::text::Quote(mode)),
                  base::ErrorKind::kInvalidArgument));
}

// The first match wins, so the order decides the wording. "Failed to connect: connection timed
// out" holds phrases of two groups and is reported as a timeout. The original text stays inside
// each rewritten message.
std::string DescribeFetchError(const base::Error& error) {
  const std::string& text = error.message();
  if (IsBlockedAddress(error) || Contains(text, "refusing")) return text;
  std::string lower = base::text::ToLowerAscii(text);
  if (Contains(lower, "no such host") || Contains(lower, "could not resolve host") ||
      Contains(lower, "couldn't resolve host")) {
    return fmt::format("host not found ({}) — check the URL", text);
  }
  if (error.Is(base::ErrorKind::kTimeout) || Contains(lower, "timeout") ||
      Contains(lower, "timed out") || Contains(lower, "deadline exceeded")) {
    return fmt::format("timed out ({}) — the site may be slow or blocked from this machine", text);
  }
  if (Contains(lower, "connection refused") || Contains(lower, "couldn't connect") ||
      Contains(lower, "failed to connect")) {
    return fmt::format("connection refused ({}) — the site may block this machine", text);
  }
  // "tls" and "ssl" are short enough to turn up in unrelated text, and come last so that the more
  // specific causes are named first: "SSL connection timeout" is a timeout.
  if (Contains(lower, "certificate") || Contains(lower, "tls") || Contains(lower, "ssl")) {
    return fmt::format("TLS failed ({}) — the site's certificate could not be verified", text);
  }
  return text;
}

// The views point at string literals, so they stay valid for the whole run of the program.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// Trimming comes first, so outer blanks use up none of the cap. The marker is added after the cut,
// so a truncated text is longer than the cap by the marker's length.
std::string CapStoredText(std::string_view text) {
  std::string_view trimmed = base::text::TrimSpace(text);
  auto [cut, truncated] = TruncateRunes(trimmed, kMaxStoredRunes);
  if (truncated) cut += kStoredTextMarker;
  return cut;
}

std::string FirstPDFTitle(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // Without a newline, nl is npos and substr takes all the remaining text as the last line.
    std::string_view line = base::text::TrimSpace(text.substr(0, nl));
    if (!line.empty()) return TruncateRunes(line, kPDFTitleRunes).first;
    // npos + 1 wraps to 0, so without this stop a blank last line would remove nothing and the
    // loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return "";
}

bool IsHTML(std::string_view content_type, std::string_view body) {
  std::string type = base::text::ToLowerAscii(content_type);
  if (Contains(type, "html")) return true;
  // Any other declared type settles the matter: "application/json" is not HTML even if its body
  // holds "<html", whereas "text/plain" or an empty type goes on to the look at the body.
  if (!type.empty() && !type.starts_with("text/")) return false;
  std::string head = base::text::ToLowerAscii(body.substr(0, kHTMLSniffBytes));
  return Contains(head, "<html") || Contains(head, "<!doctype") || Contains(head, "<body");
}

std::string TempExtension(std::string_view url_path) {
  // Cutting at the last separator first keeps a dot in a directory from counting: "/v1.2/file"
  // gives ".bin", while "/a/data.tar.gz" gives ".gz".
  size_t slash = url_path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? url_path : url_path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return ".bin";
  std::string_view ext = base.substr(dot);
  // The size includes the dot, so 2 to 11 means 1 to 10 characters after it; a name ending in a
  // bare dot gives ".bin".
  if (ext.size() < 2 || ext.size() > 11) return ".bin";
  for (char c : ext.substr(1)) {
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    if (!std::isalnum(static_cast<unsigned char>(c))) return ".bin";
  }
  return std::string(ext);
}

// Reports each failure through the error field of the returned page and keeps what is known by
// then, such as the address, status and type, so that Fetch can still summarize it.
StoredURL Client::FetchOne(const base::Context& ctx, std::string_view address,
                           std::string_view mode) const {
  StoredURL out;
  out.url = std::string(address);
  // Runs before any request is made, so a rejected address causes no network traffic from here.
  auto checked = ValidateFetchURL(address, guard().allow_loopback);
  if (!checked.has_value()) {
    out.error = checked.error().message();
    return out;
  }
  base::http::Request request =
      base::http::Request::Get(std::string(base::text::TrimSpace(address)));
  request.headers.Set("User-Agent", kFetchUserAgent);
  request.headers.Set("Accept", kFetchAccept);
  auto opened = fetch_http()->Open(ctx, request);
  if (!opened.has_value()) {
    out.error = DescribeFetchError(opened.error());
    return out;
  }
  std::unique_ptr<base::http::ResponseStream> stream = std::move(*opened);
  out.status = stream->status();
  out.mime_type = std::string(stream->headers().Get("Content-Type").value_or(""));
  // Asks for one byte more than the limit so that a body of exactly 5,242,880 bytes passes and a
  // longer one shows itself by its size. The stream is closed before the result is checked, which
  // covers both outcomes.
  auto body = ReadReply(*stream, kMaxFetchBodyBytes + 1);
  stream->Close();
  if (!body.has_value()) {
    out.error = "read body: " + body.error().message();
    return out;
  }
  if (body->size() > kMaxFetchBodyBytes) {
    out.error =
        fmt::format("response is larger than {} MB — not fetched", kMaxFetchBodyBytes >> 20);
    return out;
  }
  bool raw = mode == "raw";
  // A status outside 200 to 299 is always an error, but raw mode also keeps the reply's text, so
  // such a page can have both content and error. A decoding failure is ignored here because the
  // status is what gets reported.
  if (out.status < 200 || out.status > 299) {
    if (raw) {
      auto decoded = base::charset::DecodeText(*body, out.mime_type);
      if (decoded.has_value()) {
        out.content = std::move(*decoded);
        out.via = "raw";
      }
    }
    out.error = fmt::format("HTTP {} {}", out.status, StatusText(out.status));
    return out;
  }
  // Raw mode skips ExtractDoc, so HTML stays as markup; it is only decoded, trimmed and capped.
  if (raw) {
    auto decoded = base::charset::DecodeText(*body, out.mime_type);
    if (!decoded.has_value()) {
      out.error = decoded.error().message();
      return out;
    }
    out.content = CapStoredText(*decoded);
    out.via = "raw";
    out.title = HostLabel(out.url);
    return out;
  }
  ExtractDoc(out, *body);
  return out;
}

base::Result<FetchResponse> Client::Fetch(const base::Context& ctx, std::string_view url,
                                          const std::vector<std::string>& urls,
                                          std::string_view mode) {
  ASSIGN_OR_RETURN(std::string normal_mode, NormalizeFetchMode(mode));
  ASSIGN_OR_RETURN(std::vector<std::string> addresses, NormalizeFetchURLs(url, urls));
  // Sized before the threads start and never resized while they run: each thread writes only its
  // own element, which needs no lock and keeps the pages in address order whichever finishes
  // first.
  std::vector<StoredURL> pages(addresses.size());
  // At least one slot, since a setting of 0 or less would otherwise let no fetch start.
  base::Semaphore slots(std::max(1, settings().concurrency));
  std::vector<std::thread> tasks;
  tasks.reserve(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    // i is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    tasks.emplace_back([&, i] {
      // Without a slot the page gets only its address, and returning here skips the Release that
      // would hand back a slot never taken.
      if (!slots.Acquire(ctx)) {
        pages[i].url = addresses[i];
        return;
      }
      pages[i] = FetchOne(ctx, addresses[i], normal_mode);
      slots.Release();
    });
  }
  for (std::thread& t : tasks) t.join();
  // A context that is done by now discards every page, including those fetched in full, and
  // nothing is stored.
  if (ctx.Done()) {
    std::optional<base::Error> err = ctx.Err();
    return base::Fail(err ? *err : base::Error("context canceled", base::ErrorKind::kCanceled));
  }
  FetchResponse response;
  int with_text = 0;
  for (const StoredURL& p : pages) {
    URLSummary s;
    s.url = p.url;
    s.title = p.title;
    s.mime_type = p.mime_type;
    s.status = p.status;
    s.via = p.via;
    s.error = p.error;
    // Counts code points of the stored text, not bytes, including the truncation marker if one was
    // added.
    s.chars = static_cast<int64_t>(Utf8RuneCount(p.content));
    if (!p.content.empty()) {
      s.excerpt = TruncateRunes(p.content, fetch_excerpt_runes()).first;
      ++with_text;
    }
    response.urls.push_back(std::move(s));
  }
  if (with_text > 0) {
    // The summaries must be complete by now because the pages are moved away. One page with text
    // is enough to store the whole set, failed pages included, so positions in the store match
    // those in the reply's urls.
    response.response_id = store().PutFetch(std::move(pages));
    std::string id = base::text::Quote(response.response_id);
    // Doubled braces are fmt's escape for a single one, so the hint shows a literal JSON argument
    // with the quoted id filled in.
    response.hint = fmt::format(
        "Full text of {} page(s) is stored as responseId {}. Read it with "
        "get_search_content({{\"responseId\": {}, \"urlIndex\": 0, \"limit\": {}}}); pass "
        "findText to locate a specific fact without paging.",
        with_text, id, id, kFetchHintPageSize);
  } else {
    // response_id stays empty on this path, as there is nothing to read back.
    response.hint =
        "No page text was extracted, so nothing was stored. Fix the URL (or the page) and fetch "
        "again — do not retry the same URL unchanged.";
  }
  return response;
}

}  // namespace engine::websearch
