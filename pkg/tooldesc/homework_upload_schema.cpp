/*
 * Hands out the upload tool's input schema as a view of one compile-time JSON string, so a call
 * neither parses nor allocates.
 */
#include "pkg/tooldesc/homework_upload_schema.h"

namespace tooldesc {

std::string_view HomeworkUploadSchema() {
  // The literal has static storage, so the returned view stays valid for the whole run; quotes and
  // tabs reach callers exactly as typed.
  static constexpr std::string_view kSchema = R"json({
	"type": "object",
	"properties": {
		"source": {"type": "string", "description": "Local file path of the homework page (e.g. the staged attachment path), an http(s) URL, or a data: URI (Required). Images (jpg/png/webp/gif) and PDFs are accepted; one call uploads ONE page. For a SCAN, upload the page images you actually read (extracted with run when the PDF carried no text) — the record should show the same pixels you marked."},
		"filename": {"type": "string", "description": "Optional filename; the extension decides whether the page is stored as an image or a PDF"}
	},
	"required": ["source"]
})json";
  return kSchema;
}

}  // namespace tooldesc
