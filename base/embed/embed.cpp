/*
 * Finds an embedded file by binary search, relying on the table's byte order.
 */
#include "base/embed/embed.h"

#include <algorithm>

namespace base::embed {

const File* FileSet::Find(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const File& f, std::string_view p) { return f.Path() < p; });
  // lower_bound may stop at a later path, so equality is checked.
  if (it == files_.end() || it->Path() != path) return nullptr;
  return &*it;
}

}  // namespace base::embed
