// Streams one XML archive member through expat as start elements, end
// elements and character data, with element and attribute names reduced to
// their local part (any namespace prefix dropped). No DTD is loaded and an
// entity declaration stops the parse, so nothing is ever expanded beyond the
// five predefined entities and character references.
#ifndef ENGINE_DOCPARSE_XML_STREAM_H_
#define ENGINE_DOCPARSE_XML_STREAM_H_

#include <string_view>

#include "base/error/error.h"
#include "engine/docparse/budget.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::internal {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attrs` is expat's null-terminated list of name/value pairs, names as written.
  virtual void Start(std::string_view local, const char** attrs) {}
  virtual void End(std::string_view local) {}
  virtual void Text(std::string_view text) {}
};

// The local part of a qualified name: what follows the last ':'.
std::string_view LocalName(std::string_view name);

// The value of the attribute whose local name is `local`, or empty.
std::string_view Attribute(const char** attrs, std::string_view local);

// Parses member `index` of `archive`. A malformed document fails with kParse
// ("XML syntax error on line N: ..."); read failures and budget overruns
// fail with the archive's errors. Events before the failure were delivered.
base::Status ParseXmlMember(ZipArchive& archive, size_t index, Budget& budget, XmlHandler& handler);

// Parses a document held in memory (for tests and fuzzing).
base::Status ParseXml(std::string_view xml, XmlHandler& handler);

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_XML_STREAM_H_
