/*
 * Tests feature creation: deriving a short name from a description, matching folder names to
 * descriptions, numbering feature folders under specs, and create_feature, which makes the
 * numbered folder with its saved state. Each test runs in a fresh temporary folder owned by the
 * fixture. The failure cases check that a bad description, a taken name or a broken repository
 * leaves the specs folder as it was. The staging test shows that creation builds the folder under
 * a hidden name first, and that it clears out old staging folders while leaving others.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/core/features/feature_creation.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::features {
namespace {
namespace fs = std::filesystem;

// `temp` is declared before `root`, so the folder exists by the time `root` copies its path.
class FeaturesTest : public ::testing::Test {
 protected:
  quorvel::testing::TempDir temp;
  fs::path root = temp.path();
};

TEST_F(FeaturesTest, ShortNameFromTheFirstWords) {
  struct Row {
    const char* description;
    const char* short_name;
  };
  // The description is lower-cased, each run of other characters becomes one hyphen, and at most
  // four words are kept. Non-ASCII letters are dropped ("caf-menu"), and a description left with
  // no word gives "feature".
  const Row rows[] = {
      {"Add login", "add-login"},
      {"  Add OAuth2 login, with SSO & MFA!", "add-oauth2-login-with"},
      {"fix: crash in `parse()`", "fix-crash-in-parse"},
      {"caf\xC3\xA9 menu", "caf-menu"},
      {"\xC3\xA9\xC3\xA9", "feature"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(short_name_of(row.description), row.short_name);
  }
}

TEST_F(FeaturesTest, AFolderIsNamedForADescriptionByItsShortNameWhateverItsNumber) {
  EXPECT_TRUE(is_named_for("007-add-login", "Add login"));
  EXPECT_TRUE(is_named_for("add-login", "add LOGIN!"));
  EXPECT_FALSE(is_named_for("001-old-thing", "New thing"));
  // The number prefix is ignored and case and punctuation do not matter, but the whole short name
  // must match: "add-login-page" is not named for "Add login".
  EXPECT_FALSE(is_named_for("001-add-login-page", "Add login"));
}

TEST_F(FeaturesTest, NextNumberIsOneAboveTheHighestFeatureFolder) {
  EXPECT_EQ(next_feature_number(root / "specs"), 1);
  fs::create_directories(root / "specs" / "002-b");
  fs::create_directories(root / "specs" / "010-j");
  fs::create_directories(root / "specs" / "99-short");
  fs::create_directories(root / "specs" / "notes");
  std::ofstream(root / "specs" / "500-file.md") << "x";
  // The missing folder gives 1. Only 002-b and 010-j count, giving 11: 99-short is skipped
  // although 99 is higher, and so are "notes" and the 500-file.md file, which is not a folder.
  EXPECT_EQ(next_feature_number(root / "specs"), 11);
}

TEST_F(FeaturesTest, OutsideGitOnlyTheFolderIsMade) {
  const CreatedFeature made = create_feature("Add login", std::nullopt, root);
  EXPECT_EQ(made.name, "001-add-login");
  EXPECT_EQ(made.folder, root / "specs" / "001-add-login");
  EXPECT_FALSE(made.branch_created);
  const state::FeatureState s = state::FeatureStateManager(made.folder).load();
  EXPECT_EQ(s.feature.short_name, "add-login");
  // No ticket was given (nullopt), so the stored value is null, while the creation time is filled
  // in.
  EXPECT_TRUE(s.feature.jira.is_null());
  EXPECT_FALSE(s.feature.created.is_null());
}

TEST_F(FeaturesTest, ATakenFolderOrABrokenRepositoryChangesNothing) {
  fs::create_directories(root / "specs");
  std::ofstream(root / "specs" / "001-add-login") << "a file, not a feature folder";
  EXPECT_THROW(create_feature("Add login", std::nullopt, root), InvalidValueError);
  EXPECT_THROW(create_feature("\t\n", std::nullopt, root), InvalidValueError);
  EXPECT_THROW(create_feature("Add \xFF login", std::nullopt, root), TextDecodingError);
  // The three failed calls leave only the blocking file in specs.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "specs"), fs::directory_iterator()), 1);

  fs::remove_all(root / "specs");
  std::ofstream(root / ".git") << "gitdir: /nonexistent";
  EXPECT_THROW(create_feature("Add login", std::nullopt, root), Error);
  // A .git file pointing nowhere fails before anything is written, so specs is never created.
  EXPECT_FALSE(fs::exists(root / "specs"));
}

// The folder appears whole or not at all: a run killed before its rename leaves only a hidden
// staging folder, which no lookup takes and a later run removes once it is a minute old.
TEST_F(FeaturesTest, StagingFoldersOfKilledRunsAreHiddenAndRemovedWhenOld) {
  const fs::path old_staging = root / "specs" / ".creating-001-add-login-4242";
  const fs::path young_staging = root / "specs" / ".creating-001-other-4343";
  fs::create_directories(old_staging / ".state");
  fs::create_directories(young_staging / ".state");
  // Only the old staging folder is backdated past a minute; the young one keeps its fresh time.
  fs::last_write_time(old_staging, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  // Folders of the user's own that only share the prefix stay, however old.
  const std::vector<fs::path> users = {root / "specs" / ".creating-notes", root / "specs" / ".creating-001-notes",
                                       root / "specs" / ".creating-001-add-login-notes"};
  for (const fs::path& folder : users) {
    fs::create_directories(folder);
    std::ofstream(folder / "idea.md") << "keep me";
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 6));
  }
  // Staging folders and the user's prefixed folders add nothing to the numbering.
  EXPECT_EQ(next_feature_number(root / "specs"), 1);

  const CreatedFeature made = create_feature("Add login", std::nullopt, root);
  EXPECT_EQ(made.name, "001-add-login");
  EXPECT_TRUE(fs::exists(made.folder / ".state" / "state.json"));
  EXPECT_FALSE(fs::exists(old_staging));
  EXPECT_TRUE(fs::exists(young_staging));
  for (const fs::path& folder : users) EXPECT_TRUE(fs::exists(folder / "idea.md")) << folder;
}

}  // namespace
}  // namespace quorvel::core::features
