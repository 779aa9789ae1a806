// Folder lookups of the state store (the latest feature or analysis folder, the feature folder a
// command works on) and the constitution check with its placeholder scan. Used by the staged-
// command runner and the check command. Default bases are relative to the current folder, and
// the paths returned stay relative when the base is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::core::state {

// A placeholder is an upper-case name in square brackets: "[PROJECT_NAME]", "[X]".
inline constexpr std::string_view PLACEHOLDER_PATTERN = R"(\[([A-Z][A-Z0-9_]*)\])";

// The folder under `specs_dir` (default "specs") whose ".state/state.json" was modified last;
// between equal times the greater name wins. Folders whose name begins with "." are skipped.
// Raises NotFoundError "Specs directory not found: <base>" or "No feature folders with state
// found", FileSystemError when the base cannot be listed.
std::filesystem::path find_latest_feature_folder(const std::optional<std::filesystem::path>& specs_dir = std::nullopt);

// The same over `analysis_dir` (default ".analysis"), timing "<folder>/state.json", hidden
// folders included. Raises NotFoundError "Analysis directory not found: <base>" or "No analysis
// folders with state found", FileSystemError.
std::filesystem::path find_latest_analysis_folder(
    const std::optional<std::filesystem::path>& analysis_dir = std::nullopt);

// An absolute `folder` as it is; a relative one joined under `specs_dir` (default "specs"),
// whether or not it exists; without a folder (or an empty one) the latest feature folder, whose
// errors pass through.
std::filesystem::path resolve_feature_folder(const std::optional<std::string>& folder = std::nullopt,
                                             const std::optional<std::filesystem::path>& specs_dir = std::nullopt);

// (false, "Constitution does not exist"), (false, "Constitution has unfilled placeholders:
// ['A', 'B']") or (true, "Constitution complete. To regenerate, delete memory/constitution.md")
// for "<project_path>/memory/constitution.md" (default: the current folder). Raises
// FileSystemError when it cannot be read, TextDecodingError when it is not UTF-8.
std::pair<bool, std::string> check_constitution_complete(
    const std::optional<std::filesystem::path>& project_path = std::nullopt);

// The placeholder names of `content` in order of occurrence, duplicates kept.
std::vector<std::string> get_placeholders(std::string_view content);
bool has_placeholders(std::string_view content);

}  // namespace quorvel::core::state
