// The input schema of the desktop's homework page upload tool. The tool has no
// catalogue entry (its arguments are not validated against it); the schema
// lives here beside the catalogue so that the platform's server and the
// desktop describe the upload in the same words.
#ifndef PKG_TOOLDESC_HOMEWORK_UPLOAD_SCHEMA_H_
#define PKG_TOOLDESC_HOMEWORK_UPLOAD_SCHEMA_H_

#include <string_view>

namespace tooldesc {

// A JSON object schema written with tab indentation: the text properties
// "source" (required) and "filename".
std::string_view HomeworkUploadSchema();

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_HOMEWORK_UPLOAD_SCHEMA_H_
