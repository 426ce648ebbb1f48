// Precompiled once for every library and benchmark (see PARVEX_PCH in
// cmake/Parvex.cmake): the standard and third-party headers that most files parse. Only headers
// that cost far more to parse than to load belong here; the project's own headers never do (a
// change to one would rebuild everything). Files still include what they use.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// Not Boost.Asio, though nearly every file parses its core: g++ 12 does not keep `#pragma GCC
// diagnostic` regions in a precompiled header, and the project needs one around Asio's headers
// (parvex_base/async/detail/asio_begin.hpp: false -Wnull-dereference in its internals). Add it
// here once the compiler is g++ 13 or later.

#include <nlohmann/json.hpp>
