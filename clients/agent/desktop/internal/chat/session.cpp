/*
 * Builds the JSON form of a session, formatting both times through one helper.
 */
#include "clients/agent/desktop/internal/chat/session.h"

#include "base/text/rfc3339.h"

namespace desktop::chat {

base::json::Value ToJson(const Session& session) {
  auto time = [](Time t) {
    // The tick of system_clock varies between platforms, so the time is brought to nanoseconds
    // before it is formatted.
    return base::text::FormatRfc3339Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(t),
                                          /*fraction=*/true);
  };
  return base::json::Value::MakeObject({
      {"id", session.id},
      {"title", session.title},
      {"created_at", time(session.created_at)},
      {"updated_at", time(session.updated_at)},
      {"messages", types::ToJson(session.messages)},
  });
}

}  // namespace desktop::chat
