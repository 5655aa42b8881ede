/*
 * Turns event-stream lines into events. ProcessLine gathers fields into data_, type_ and
 * last_event_id_ and reports a blank line, on which TakeEvent moves the gathered state into
 * event_. The id outlives the event, while data and type start afresh.
 */
#include "base/sse/event_parser.h"

#include <fmt/core.h>

namespace base::sse {

Result<bool> EventParser::ProcessLine(std::string_view line) {
  if (line.empty()) return true;
  if (line[0] == ':') return false;
  std::string_view field = line;
  std::string_view value;
  if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    // The 1 counts the line feed added below. With a cap of 10, "12345" uses 6 bytes and a second
    // such line would need 12, so it fails.
    if (data_.size() + value.size() + 1 > max_event_bytes_) {
      return Fail(fmt::format("event-stream event exceeds {} bytes", max_event_bytes_),
                  ErrorKind::kTooLarge);
    }
    data_.append(value);
    data_.push_back('\n');
  } else if (field == "event") {
    type_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_event_id_.assign(value);
  } else if (field == "retry") {
    // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the sum cannot overflow.
    if (!value.empty() && value.size() <= 18 &&
        value.find_first_not_of("0123456789") == std::string_view::npos) {
      int64_t ms = 0;
      for (char c : value) ms = ms * 10 + (c - '0');
      retry_ms_ = ms;
    }
  }
  return false;
}

bool EventParser::TakeEvent() {
  if (data_.empty()) {
    type_.clear();
    return false;
  }
  data_.pop_back();  // the line feed after the last data line
  event_.data.swap(data_);
  data_.clear();
  if (type_.empty()) {
    event_.type = "message";
  } else {
    event_.type.swap(type_);
    type_.clear();
  }
  event_.id = last_event_id_;
  return true;
}

}  // namespace base::sse
