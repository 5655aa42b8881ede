// Parameter names the platform tools no longer take, each with the reason the
// model is given when it still sends one.
#ifndef PKG_TOOLDESC_RETIRED_PARAMS_H_
#define PKG_TOOLDESC_RETIRED_PARAMS_H_

#include <span>
#include <string_view>

namespace tooldesc {

struct RetiredParam {
  std::string_view name;  // spelled as the platform spells it
  std::string_view reason;
};

// "stem" and "questionContents", in that order.
std::span<const RetiredParam> RetiredParams();

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_RETIRED_PARAMS_H_
