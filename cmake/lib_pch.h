// The standard and fmt headers that most library units parse, precompiled
// once for all of them (cmake/package.cmake, zk_lib_pch). Third-party headers
// only: they change with the system, not with an edit of ours, so the header
// is rebuilt, and every unit with it, only when they do.
#include <fmt/core.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
