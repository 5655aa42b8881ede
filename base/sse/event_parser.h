// Server-sent events, framed as the HTML standard's event-stream format.
//
// Bytes go in as they arrive, in chunks of any size; events come out at the
// blank line that ends them. Field lines are "name:value" with one optional
// blank after the colon; a line without a colon is a field with an empty
// value; lines beginning with ":" are comments; "data" lines accumulate,
// joined by line feeds; "event", "id" and "retry" set the event's type, the
// last event id and the reconnection delay. A byte-order mark at the very
// start is skipped. An event whose data stays empty is not dispatched.
//
// Clients whose protocol reads the stream differently (trimming values,
// reacting to each data line at once) use LineSplitter directly.
#ifndef BASE_SSE_EVENT_PARSER_H_
#define BASE_SSE_EVENT_PARSER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/sse/line_splitter.h"

namespace base::sse {

struct Event {
  std::string type;  // "message" when the stream named none
  std::string data;  // the data lines joined by "\n"
  std::string id;    // the last event id in force when the event was dispatched
};

class EventParser {
 public:
  static constexpr size_t kDefaultMaxEventBytes = size_t{16} << 20;

  explicit EventParser(size_t max_line_bytes = kDefaultMaxLineBytes,
                       size_t max_event_bytes = kDefaultMaxEventBytes)
      : lines_(LineEnding::kAny, max_line_bytes), max_event_bytes_(max_event_bytes) {}

  // Calls `on_event(const Event&)` for every event completed by `bytes`; the
  // callback returns false to stop (the rest of `bytes` is dropped). Fails
  // with kTooLarge when a line or an event's data exceeds its cap.
  template <typename OnEvent>
  Status Feed(std::string_view bytes, OnEvent&& on_event);

  // At the end of the stream: the standard drops an event that no blank line
  // ended. With `dispatch_pending` the unterminated last line is read and the
  // pending event dispatched anyway (for protocols that allow a missing last
  // blank line).
  template <typename OnEvent>
  Status Finish(bool dispatch_pending, OnEvent&& on_event);

  const std::string& last_event_id() const { return last_event_id_; }
  // The reconnection delay the stream asked for, in milliseconds.
  std::optional<int64_t> retry_ms() const { return retry_ms_; }

 private:
  // Applies one line; returns true when it ended an event that should be dispatched.
  Result<bool> ProcessLine(std::string_view line);
  // Moves the pending event into `event_`; false when there is none to dispatch.
  bool TakeEvent();

  LineSplitter lines_;
  size_t max_event_bytes_;
  bool started_ = false;   // the first bytes (and a possible BOM) were seen
  std::string bom_probe_;  // first bytes while fewer than three have arrived
  std::string data_;
  std::string type_;
  std::string last_event_id_;
  std::optional<int64_t> retry_ms_;
  Event event_;  // the event being handed to the callback
};

template <typename OnEvent>
Status EventParser::Feed(std::string_view bytes, OnEvent&& on_event) {
  if (!started_) {
    // The byte-order mark may itself arrive split across chunks.
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    bom_probe_.append(bytes);
    if (bom_probe_.size() < kBom.size() && kBom.starts_with(bom_probe_)) return Ok();
    started_ = true;
    std::string probe = std::move(bom_probe_);
    bom_probe_.clear();
    std::string_view rest = probe;
    if (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
    return Feed(rest, std::forward<OnEvent>(on_event));
  }
  Status line_status = Ok();
  Status status = lines_.Feed(bytes, [&](std::string_view line) {
    Result<bool> dispatch = ProcessLine(line);
    if (!dispatch.has_value()) {
      line_status = std::unexpected(std::move(dispatch).error());
      return false;
    }
    if (*dispatch && TakeEvent()) return static_cast<bool>(on_event(event_));
    return true;
  });
  if (!line_status) return line_status;
  return status;
}

template <typename OnEvent>
Status EventParser::Finish(bool dispatch_pending, OnEvent&& on_event) {
  if (!dispatch_pending) return Ok();
  if (!started_ && !bom_probe_.empty()) {
    started_ = true;
    std::string probe = std::move(bom_probe_);
    RETURN_IF_ERROR(Feed(probe, on_event));
  }
  std::string last(lines_.pending());
  lines_.Reset();
  if (!last.empty()) {
    ASSIGN_OR_RETURN(bool ended, ProcessLine(last));
    (void)ended;
  }
  if (TakeEvent()) on_event(event_);
  return Ok();
}

}  // namespace base::sse

#endif  // BASE_SSE_EVENT_PARSER_H_
