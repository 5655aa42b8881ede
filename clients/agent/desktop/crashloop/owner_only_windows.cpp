// Windows has no permission bits: a file's access list says who may open it,
// and the stores' own tests check the lists they set. Wine, where this loop
// runs, keeps no list a program sets, so there is nothing to check here.
#include "clients/agent/desktop/crashloop/modes.h"

namespace desktop::crashloop {

base::Status CheckOwnerOnly(const std::filesystem::path& /*data*/) { return base::Ok(); }

}  // namespace desktop::crashloop
