/*
 * Wraps any int64, zero and negatives included, in a one-member JSON object.
 */
#include "clients/agent/desktop/internal/tools/platform/id_body.h"

namespace desktop::tools {

base::json::Value IDBody(int64_t id) { return base::json::Value::MakeObject({{"id", id}}); }

}  // namespace desktop::tools
