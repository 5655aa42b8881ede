/*
 * Drives expat and passes its events to an XmlHandler. A Feeder owns the parser and a State, which
 * expat hands back to the static callbacks; these strip namespace prefixes and call the handler.
 * ParseXmlMember feeds an archive member chunk by chunk and then closes the document, while
 * ParseXml feeds it in one call. The first failure ends the parse and comes back as a status,
 * after the handler has already seen the earlier events.
 */
#include "engine/docparse/xml_stream.h"

#include <expat.h>
#include <fmt/format.h>

#include <memory>

namespace engine::docparse::internal {
namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct State {
  XmlHandler* handler;
  XML_Parser parser;
  // Lets Error() name the real cause, since expat itself would only report that parsing was
  // aborted.
  bool entity_declared = false;
};

void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* s = static_cast<State*>(user);
  s->handler->Start(LocalName(name), attrs);
}

void OnEnd(void* user, const XML_Char* name) {
  static_cast<State*>(user)->handler->End(LocalName(name));
}

void OnText(void* user, const XML_Char* text, int len) {
  static_cast<State*>(user)->handler->Text(std::string_view(text, static_cast<size_t>(len)));
}

void OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* s = static_cast<State*>(user);
  s->entity_declared = true;
  // XML_FALSE makes the stop final rather than a pause, so the running XML_Parse call returns an
  // error.
  XML_StopParser(s->parser, XML_FALSE);
}

// Feeds chunks to one expat parser.
class Feeder {
 public:
  // Creation yields null when memory runs out; Feed checks for that and reports it.
  explicit Feeder(XmlHandler& handler) : parser_(XML_ParserCreate(nullptr)) {
    state_.handler = &handler;
    state_.parser = parser_.get();
    // expat keeps this address, so a Feeder must not be moved once built.
    XML_SetUserData(parser_.get(), &state_);
    XML_SetElementHandler(parser_.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_.get(), OnText);
    XML_SetEntityDeclHandler(parser_.get(), OnEntityDecl);
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  }

  base::Status Feed(std::string_view chunk, bool last) {
    if (!parser_) return base::Fail("xml: out of memory", base::ErrorKind::kParse);
    // expat takes int lengths; chunks from the archive are small, but callers
    // with a whole document in memory may pass more.
    while (chunk.size() > (1u << 30)) {
      RETURN_IF_ERROR(Feed(chunk.substr(0, 1u << 30), false));
      chunk.remove_prefix(1u << 30);
    }
    if (XML_Parse(parser_.get(), chunk.data(), static_cast<int>(chunk.size()), last) ==
        XML_STATUS_ERROR) {
      return base::Fail(Error());
    }
    return base::Ok();
  }

 private:
  // Reads the code and line from the parser, so it has to run straight after the failed call.
  base::Error Error() {
    XML_Error code = XML_GetErrorCode(parser_.get());
    std::string what =
        state_.entity_declared ? "entity declarations are not allowed" : XML_ErrorString(code);
    return base::Error(fmt::format("XML syntax error on line {}: {}",
                                   XML_GetCurrentLineNumber(parser_.get()), what),
                       base::ErrorKind::kParse);
  }

  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  State state_{};
};

}  // namespace

std::string_view LocalName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Steps over name and value pairs and returns the first match whatever its prefix, so "r:id"
// answers to "id". The view points into expat's memory and is good only during the Start call.
std::string_view Attribute(const char** attrs, std::string_view local) {
  for (size_t i = 0; attrs != nullptr && attrs[i] != nullptr; i += 2) {
    if (LocalName(attrs[i]) == local) return attrs[i + 1];
  }
  return {};
}

base::Status ParseXmlMember(ZipArchive& archive, size_t index, Budget& budget,
                            XmlHandler& handler) {
  Feeder feeder(handler);
  RETURN_IF_ERROR(archive.Stream(
      index, budget, [&](std::string_view chunk) { return feeder.Feed(chunk, false); }));
  // The empty final chunk tells expat the input is complete; without it, a document cut off before
  // its closing tags would pass as well formed.
  return feeder.Feed({}, true);
}

base::Status ParseXml(std::string_view xml, XmlHandler& handler) {
  Feeder feeder(handler);
  return feeder.Feed(xml, true);
}

}  // namespace engine::docparse::internal
