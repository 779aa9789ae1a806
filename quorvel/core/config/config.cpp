/*
 * Reads the workflow iteration limit from memory/config.json under a repository root. Each missing
 * piece (file, object, 'workflows' object, key) returns early and leaves the default of 10. Only a
 * key that is present but holds no int-sized integer raises InvalidValueError.
 */
#include "quorvel/core/config/config.hpp"

#include <cstdint>
#include <limits>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/utils/utils.hpp"

namespace quorvel::core::config {

Config::Config() : Config(utils::find_repo_root()) {}

Config::Config(const std::filesystem::path& repo_root) {
  const auto file = repo_root / "memory" / "config.json";
  std::error_code ec;
  // An error while checking existence leaves exists false, so it is treated like a missing file.
  if (!std::filesystem::exists(file, ec)) return;
  const Json data = parse_json_strict(read_text_file(file), path_text(file));
  // Wrong shapes here are not errors; they keep the default.
  if (!data.is_object()) return;
  auto workflows = data.find("workflows");
  if (workflows == data.end() || !workflows->is_object()) return;
  auto value = workflows->find("max_iterations");
  if (value == workflows->end()) return;
  // A value past the range of int would silently wrap into some other limit.
  const bool fits = value->is_number_unsigned()
                        ? value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                        : value->is_number_integer() && value->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                              value->get<std::int64_t>() <= std::numeric_limits<int>::max();
  // 3000000000 fails the unsigned test, and 2.5 or a text fails both tests, while 0 and negative
  // integers pass.
  if (!fits) {
    throw InvalidValueError("workflows.max_iterations in " + path_text(file) + " must be an integer");
  }
  max_iterations_ = value->get<int>();
}

}  // namespace quorvel::core::config
