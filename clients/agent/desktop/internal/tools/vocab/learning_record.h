// The learning record a vocabulary session is filed as: the snapshot of the
// archived set and check, and the request body around it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_LEARNING_RECORD_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_LEARNING_RECORD_H_

#include <cstdint>
#include <string>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/vocab/records.h"
#include "pkg/snapshot/snapshot.h"

namespace desktop::tools {

inline constexpr char kLearningRecordCreatePath[] = "/v1/learningRecord/create";

// The arguments of the report, as the model sent them.
struct ReportArgs {
  uint64_t set_id = 0;
  uint64_t check_id = 0;
  std::string activity_type;
  std::string title;
  std::string summary;
  std::string difficulties;
  std::string next_steps;
  int64_t self_rating = 0;
  int64_t duration_minutes = 0;
  uint64_t goal_id = 0;
  uint64_t chapter_id = 0;
  uint64_t syllabus_id = 0;
  uint64_t task_id = 0;
};

// Every word and result of the archive, copied in order.
snapshot::Vocabulary SnapshotOf(const vocab::Archive& archive);

// The body posted to create the record. Values are sent as given: no range
// or list is checked. The snapshot keeps its own key order inside the body.
base::json::Value LearningRecordBody(const vocab::Archive& archive, const ReportArgs& args);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_LEARNING_RECORD_H_
