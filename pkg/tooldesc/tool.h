// One entry of the platform tool catalogue, and the property record from which
// generated schemas are built.
//
// The catalogue is the one place that describes every platform tool the model
// can call: its name, the description the model reads and the JSON schema of
// its input. Tool families take these three unchanged; argument validation
// builds its allowlists from the schemas.
#ifndef PKG_TOOLDESC_TOOL_H_
#define PKG_TOOLDESC_TOOL_H_

#include <string>

namespace tooldesc {

struct Tool {
  std::string name;         // lower case with underscores, family word first
  std::string description;  // what the model reads
  // The raw JSON text of the input schema, handed on unchanged to whoever
  // offers the tool to a model.
  std::string input_schema;
};

// One property of a generated schema.
struct Prop {
  std::string name;
  std::string type;  // "string", "number", "boolean" or "array"
  std::string desc;
};

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_TOOL_H_
