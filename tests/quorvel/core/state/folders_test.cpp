/*
 * Tests finding the newest feature or analysis folder by the write time of its state file. Also
 * covers turning a feature name into a folder path, finding bracketed upper-case placeholders, and
 * checking the constitution file. make_folder builds folders inside a TempDir and sets each state
 * file's time as an offset from BASE, so results do not depend on how fast the files were written.
 * Tests that use the default bases "specs" and ".analysis" switch the working directory with
 * ScopedCwd first, because those defaults are relative.
 */
#include "quorvel/core/state/folders.hpp"

#include <gtest/gtest.h>

#include "quorvel/base/errors.hpp"
#include "test_files.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// One time point taken once; every file time below is an offset from it, so the tests compare
// offsets only.
const fs::file_time_type BASE = fs::file_time_type::clock::now() - std::chrono::hours(1);

// Makes base/name with a state file at `rel`, timed `seconds` after BASE.
void make_folder(const fs::path& base, const std::string& name, const fs::path& rel, int seconds) {
  const fs::path file = base / name / rel;
  write_file(file, "{}");
  fs::last_write_time(file, BASE + std::chrono::seconds(seconds));
}

// Returns what() of a NotFoundError, or "(no error)" if the call returns normally; any other
// exception propagates to the test.
std::string not_found_message(const std::function<void()>& call) {
  try {
    call();
  } catch (const NotFoundError& e) {
    return e.what();
  }
  return "(no error)";
}

const fs::path FEATURE_STATE = fs::path(".state") / "state.json";

TEST(FindLatest, NewestStateFileWinsAndEqualTimesGoToTheGreaterName) {
  TempDir tmp;
  const fs::path specs = tmp / "specs";
  // 001-a and 002-b tie at BASE+10s, and 000-z is older, so the tie goes to the greater name,
  // 002-b.
  make_folder(specs, "001-a", FEATURE_STATE, 10);
  make_folder(specs, "002-b", FEATURE_STATE, 10);
  make_folder(specs, "000-z", FEATURE_STATE, 5);
  EXPECT_EQ(find_latest_feature_folder(specs), specs / "002-b");

  // A newer state file overrides the earlier tie-break.
  make_folder(specs, "003-c", FEATURE_STATE, 20);
  EXPECT_EQ(find_latest_feature_folder(specs), specs / "003-c");
}

TEST(FindLatest, OnlyFoldersWithAStateFileCountAndTheirFolderTimeDoesNot) {
  TempDir tmp;
  const fs::path specs = tmp / "specs";
  make_folder(specs, "001-old", FEATURE_STATE, 1);
  // Has a .state folder but no state.json, so it is skipped.
  fs::create_directories(specs / "999-newer" / ".state");  // no state file
  // Moving the folder's own time five hours back does not matter; only the state file's time
  // (BASE+1s) counts.
  fs::last_write_time(specs / "001-old", BASE - std::chrono::hours(5));
  // An older state file in folders touched last: timing the folder or ".state" would pick it.
  make_folder(specs, "000-touched", FEATURE_STATE, 0);
  fs::last_write_time(specs / "000-touched" / ".state", BASE + std::chrono::hours(2));
  fs::last_write_time(specs / "000-touched", BASE + std::chrono::hours(2));
  // A hidden folder with the newest state file is ignored in the feature layout.
  make_folder(specs, ".archive", FEATURE_STATE, 50);
  // A plain file in the specs folder is not a candidate.
  write_file(specs / "zzz-file", "{}");
  EXPECT_EQ(find_latest_feature_folder(specs), specs / "001-old");
}

TEST(FindLatest, AnalysisFoldersMayBeHidden) {
  TempDir tmp;
  const fs::path base = tmp / ".analysis";
  // The analysis layout keeps state.json directly in the folder, not under .state.
  make_folder(base, "run-1", "state.json", 1);
  make_folder(base, ".old", "state.json", 2);
  make_folder(base, "run-2", FEATURE_STATE, 3);  // the feature layout does not count here
  // The hidden .old folder wins at BASE+2s; run-2 is newer but has only the feature layout.
  EXPECT_EQ(find_latest_analysis_folder(base), base / ".old");
}

TEST(FindLatest, MissingOrEmptyBases) {
  TempDir tmp;
  testing::ScopedCwd cwd(tmp.path());
  // Each message names the relative default base, because the working directory is the empty temp
  // folder.
  EXPECT_EQ(not_found_message([] { find_latest_feature_folder(); }), "Specs directory not found: specs");
  EXPECT_EQ(not_found_message([] { find_latest_analysis_folder(); }), "Analysis directory not found: .analysis");
  // An empty name acts like no name, so it searches specs for the latest folder and fails the same
  // way.
  EXPECT_EQ(not_found_message([] { resolve_feature_folder(""); }), "Specs directory not found: specs");
  fs::create_directories("specs/001-a");
  fs::create_directories(".analysis/r");
  // The bases now exist but contain no folder with a state file, which is a different
  // NotFoundError.
  EXPECT_EQ(not_found_message([] { find_latest_feature_folder(); }), "No feature folders with state found");
  EXPECT_EQ(not_found_message([] { find_latest_analysis_folder(); }), "No analysis folders with state found");
  write_file("plain", "x");
  // A base that is a regular file throws FileSystemError, not NotFoundError.
  EXPECT_THROW(find_latest_feature_folder(fs::path("plain")), FileSystemError);
}

TEST(ResolveFeatureFolder, NamesAreJoinedUnderSpecsAndAbsolutePathsKept) {
  TempDir tmp;
  testing::ScopedCwd cwd(tmp.path());
  EXPECT_EQ(resolve_feature_folder("001-x"), fs::path("specs") / "001-x");
  // A name already starting with "specs/" is still joined under specs, giving specs/specs/001-x.
  EXPECT_EQ(resolve_feature_folder("specs/001-x"), fs::path("specs/specs/001-x"));
  EXPECT_EQ(resolve_feature_folder("001-x", fs::path("other")), fs::path("other/001-x"));
  EXPECT_EQ(resolve_feature_folder("/abs/001-x"), fs::path("/abs/001-x"));
  make_folder("specs", "004-d", FEATURE_STATE, 1);
  // With no name, or an empty one, the latest folder with a state file is used.
  EXPECT_EQ(resolve_feature_folder(), fs::path("specs") / "004-d");
  EXPECT_EQ(resolve_feature_folder(""), fs::path("specs") / "004-d");
}

TEST(Placeholders, UpperCaseNamesInBrackets) {
  struct Row {
    const char* text;
    std::vector<std::string> names;
  };
  // Only upper-case letters, digits and underscores starting with a letter count. Lower case,
  // mixed case, a leading digit, hyphens, spaces and empty brackets do not. Repeats are kept in
  // order, and "[[NAME]]" yields NAME once.
  const Row rows[] = {
      {"[A] and [B_2] and [A]", {"A", "B_2", "A"}},
      {"- [X] done", {"X"}},
      {"[x] [Project] [1ST] [A-B] [ NAME ] []", {}},
      {"[[NAME]]", {"NAME"}},
      {"caf\xC3\xA9 [V2_X9]", {"V2_X9"}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(get_placeholders(row.text), row.names);
    EXPECT_EQ(has_placeholders(row.text), !row.names.empty());
  }
}

TEST(Constitution, ExistsAndHasNoPlaceholders) {
  TempDir tmp;
  const fs::path file = tmp / "memory" / "constitution.md";
  // With no memory/constitution.md under the given root, the result is false with this message.
  EXPECT_EQ(check_constitution_complete(tmp.path()), std::make_pair(false, std::string("Constitution does not exist")));
  write_file(file, "# [PROJECT_NAME]\nv[VERSION_2] [PROJECT_NAME]\n");
  // Placeholders are listed in file order with repeats, formatted as a quoted, bracketed list.
  EXPECT_EQ(check_constitution_complete(tmp.path()).second,
            "Constitution has unfilled placeholders: ['PROJECT_NAME', 'VERSION_2', 'PROJECT_NAME']");
  // Brackets holding lower or mixed case text are not placeholders, so this file counts as
  // complete.
  write_file(file, "# Rules [see below] [Project]\n");
  EXPECT_EQ(check_constitution_complete(tmp.path()),
            std::make_pair(true, std::string("Constitution complete. To regenerate, delete memory/constitution.md")));
  {
    testing::ScopedCwd cwd(tmp.path());
    // With no root given, the working directory is used.
    EXPECT_TRUE(check_constitution_complete().first);
  }
  write_file(file, "\xFF");
  // The byte 0xFF is not valid UTF-8, so reading it throws TextDecodingError.
  EXPECT_THROW(check_constitution_complete(tmp.path()), TextDecodingError);
  fs::remove(file);
  fs::create_directory(file);
  // A directory in place of the file throws FileSystemError rather than reporting the constitution
  // as missing.
  EXPECT_THROW(check_constitution_complete(tmp.path()), FileSystemError);
}

}  // namespace
}  // namespace quorvel::core::state
