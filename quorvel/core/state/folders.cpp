/*
 * Finds the most recently active feature or analysis folder, resolves the feature folder a command
 * works on, and scans text for bracketed placeholder names. Both latest-folder lookups share
 * find_latest. A LookupRule sets what differs between them: the default base, the error texts,
 * whether hidden names are skipped and where the state file lies inside a candidate. The
 * placeholder scan compiles PLACEHOLDER_PATTERN once with PCRE2 and reports capture group 1 of
 * each match. get_placeholders and has_placeholders differ only in when they stop.
 */
#include "quorvel/core/state/folders.hpp"

#include <pcre2.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/constants/constants.hpp"

namespace quorvel::core::state {
namespace fs = std::filesystem;
namespace {

// Seconds and nanoseconds, compared exactly: a fraction in a double loses the nanoseconds.
using Mtime = std::pair<std::int64_t, std::int64_t>;

// A folder that has a state file, with the file's time and the folder name kept for the
// comparison.
struct Candidate {
  fs::path folder;
  Mtime mtime;
  std::string name;
};

// The modification time; nullopt when nothing that could be a state file is there.
std::optional<Mtime> state_file_mtime(const fs::path& file) {
  struct stat st {};
  // stat follows symlinks, so a state file that is a link is timed by its target.
  if (::stat(file.c_str(), &st) != 0) {
    // These errors mean no state file can be at that path, so the folder is simply not a
    // candidate. Any other failure, such as a permission error, is raised.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) return std::nullopt;
    throw_path_error(errno, file);
  }
  return Mtime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The fixed texts and the relative state path that tell the two folder lookups apart.
struct LookupRule {
  const char* default_base;
  const char* missing_base;
  const char* nothing_kept;
  bool skip_hidden;
  fs::path state_file;  // relative to the candidate folder
};

fs::path find_latest(const std::optional<fs::path>& base_arg, const LookupRule& rule) {
  const fs::path base = base_arg ? *base_arg : fs::path(rule.default_base);
  std::error_code ec;
  // A base whose existence cannot be checked is reported as missing.
  if (!fs::exists(base, ec)) throw NotFoundError(rule.missing_base + path_text(base));

  std::vector<Candidate> kept;
  // The error_code forms are used throughout so that listing failures become throw_path_error
  // naming the base, not std::filesystem_error.
  fs::directory_iterator it(base, ec);
  if (ec) throw_path_error(ec.value(), base);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw_path_error(ec.value(), base);
    const fs::path entry = it->path();
    std::string name = entry.filename().string();
    if (rule.skip_hidden && name.starts_with('.')) continue;
    std::error_code dir_ec;
    // Entries whose type cannot be read are skipped like plain files. is_directory follows
    // symlinks, so a link to a folder is a candidate.
    if (!fs::is_directory(entry, dir_ec)) continue;
    if (auto mtime = state_file_mtime(entry / rule.state_file)) kept.push_back({entry, *mtime, std::move(name)});
  }
  // A failed increment leaves the iterator at its end and ends the loop, so its error is only seen
  // here.
  if (ec) throw_path_error(ec.value(), base);
  if (kept.empty()) throw NotFoundError(rule.nothing_kept);

  // A single pass with no sort picks the winner. On equal times the greater name wins, so for
  // equal times "b" beats "a".
  const Candidate* best = &kept.front();
  for (const Candidate& c : kept) {
    // Mtime pairs compare seconds first, then nanoseconds: (10, 5) is later than (9, 999999999).
    if (c.mtime > best->mtime || (c.mtime == best->mtime && c.name > best->name)) best = &c;
  }
  return best->folder;
}

// The compiled placeholder pattern, built on first use.
pcre2_code* placeholder_code() {
  // As a function-local static, the pattern is compiled once, even with concurrent first calls,
  // and never freed. If compilation throws, the next call tries again.
  static pcre2_code* code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(PLACEHOLDER_PATTERN.data()), PLACEHOLDER_PATTERN.size(),
                                  0, &error, &offset, nullptr);
    if (c == nullptr) throw InvalidValueError("placeholder pattern does not compile");
    // The JIT result is ignored; pcre2_match uses the interpreter when no JIT code exists.
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
    return c;
  }();
  return code;
}

// Calls `on_match(name)` for each match from left to right until it returns false.
template <typename F>
void scan_placeholders(std::string_view content, F&& on_match) {
  pcre2_code* code = placeholder_code();
  // The match data is sized from the pattern and freed by unique_ptr even if on_match throws.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(content.data());
  PCRE2_SIZE start = 0;
  // start always moves forward because every match spans at least three characters, the shortest
  // being "[A]". The loop therefore ends.
  while (start <= content.size()) {
    const int rc = pcre2_match(code, subject, content.size(), start, 0, match.get(), nullptr);
    if (rc < 0) break;  // no further match (the pattern cannot match empty)
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
    // ov[2] and ov[3] bound group 1, the name without brackets: for "[X]" at offset 0 they are 1
    // and 2.
    if (!on_match(content.substr(ov[2], ov[3] - ov[2]))) break;
    // The scan resumes at the end of the whole match, so "[A][B]" gives A, then B.
    start = ov[1];
  }
}

}  // namespace

fs::path find_latest_feature_folder(const std::optional<fs::path>& specs_dir) {
  // Feature folders are timed by FEATURE_STATE_DIR/STATE_FILE_NAME inside each candidate, and
  // names beginning with a dot are skipped.
  static const LookupRule rule{constants::SPECS_DIR.data(),
                               "Specs directory not found: ", "No feature folders with state found", true,
                               fs::path(constants::FEATURE_STATE_DIR) / constants::STATE_FILE_NAME};
  return find_latest(specs_dir, rule);
}

fs::path find_latest_analysis_folder(const std::optional<fs::path>& analysis_dir) {
  static const LookupRule rule{".analysis", "Analysis directory not found: ", "No analysis folders with state found",
                               false, fs::path(constants::STATE_FILE_NAME)};
  return find_latest(analysis_dir, rule);
}

fs::path resolve_feature_folder(const std::optional<std::string>& folder, const std::optional<fs::path>& specs_dir) {
  // An empty string counts as no folder and falls through to the latest-folder lookup.
  if (folder && !folder->empty()) {
    const fs::path given(*folder);
    if (given.is_absolute()) return given;
    // Existence is not checked; the joined path is returned even when it is absent.
    return (specs_dir ? *specs_dir : fs::path(constants::SPECS_DIR)) / given;
  }
  return find_latest_feature_folder(specs_dir);
}

std::pair<bool, std::string> check_constitution_complete(const std::optional<fs::path>& project_path) {
  const fs::path project = project_path ? *project_path : fs::current_path();
  const fs::path constitution = project / "memory" / "constitution.md";
  std::error_code ec;
  // A failed existence check is also reported as not existing.
  if (!fs::exists(constitution, ec)) return {false, "Constitution does not exist"};
  // Read and decoding errors propagate, as the header lists.
  const std::vector<std::string> names = get_placeholders(read_text_file(constitution));
  if (!names.empty()) return {false, "Constitution has unfilled placeholders: " + py_repr(names)};
  return {true, "Constitution complete. To regenerate, delete memory/constitution.md"};
}

std::vector<std::string> get_placeholders(std::string_view content) {
  std::vector<std::string> names;
  scan_placeholders(content, [&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  return names;
}

bool has_placeholders(std::string_view content) {
  bool found = false;
  // The callback sets found and returns false, so the scan stops at the first match.
  scan_placeholders(content, [&](std::string_view) { return !(found = true); });
  return found;
}

}  // namespace quorvel::core::state
