/*
 * Exposes the retired parameter names and their reasons as a read-only view over one constant
 * table.
 */
#include "pkg/tooldesc/retired_params.h"

namespace tooldesc {

std::span<const RetiredParam> RetiredParams() {
  // Static, because the returned span owns nothing and would dangle over an automatic array.
  static constexpr RetiredParam kRetired[] = {
      {"stem",
       "question text lives in the question document (question_doc_save) and zn_question.stem "
       "is derived from it on every structure save"},
      {"questionContents",
       "parts live in the question document as item payloads (question_doc_save)"},
  };
  return kRetired;
}

}  // namespace tooldesc
