/*
 * Tests require_inside_repository, which decides by resolved real paths whether a state file lies
 * under the repository root. The state file itself need not exist yet. Symlinks inside repo point
 * into it, out to the "away" folder, or stand in for the root itself. For each row outside the
 * root, the test checks that an InvalidValueError is thrown and that its text names both the state
 * file and the canonical root.
 */
#include "quorvel/core/state/inside_repository.hpp"

#include <gtest/gtest.h>

#include "quorvel/base/errors.hpp"
#include "test_files.hpp"
#include "testing/kit/error_text.hpp"

namespace quorvel::core::state {
namespace {
namespace fs = std::filesystem;

TEST(InsideRepository, RealPathsDecideAndTheErrorNamesThePaths) {
  const testing::TempDir tmp;
  const fs::path repo = tmp.mkdir("repo");
  const fs::path away = tmp.mkdir("away");
  testing::write_file(away / "state.json", "{}");
  fs::create_directories(repo / "specs/001-in/.state");
  fs::create_directories(repo / "specs/002-out");
  fs::create_directories(repo / "specs/003-file/.state");
  fs::create_directories(repo / "docs/wiki");
  fs::create_symlink(away, repo / "specs/002-out/.state");
  fs::create_symlink(away / "state.json", repo / "specs/003-file/.state/state.json");
  fs::create_symlink(repo / "docs/wiki", repo / "wiki");
  fs::create_symlink(repo, tmp / "repo-link");
  fs::create_directories(tmp / "repo-sibling/specs");

  struct Row {
    const char* name;
    fs::path state_file;
    fs::path root;
    bool inside;
  };
  // A sibling folder named "repo-sibling" begins with the root's name, so a plain string-prefix
  // test would accept it; this row expects it to be rejected.
  const Row rows[] = {
      {"plain, not yet written", repo / "specs/001-in/.state/state.json", repo, true},
      {"symlink to a folder inside", repo / "wiki/state.json", repo, true},
      {"root reached through a symlink", tmp / "repo-link/specs/001-in/.state/state.json", tmp / "repo-link", true},
      {"folder linked out", repo / "specs/002-out/.state/state.json", repo, false},
      {"file linked out", repo / "specs/003-file/.state/state.json", repo, false},
      {"dot-dot out", repo / "specs/../../away/state.json", repo, false},
      {"a sibling whose name starts like the root", tmp / "repo-sibling/specs/state.json", repo, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.inside) {
      EXPECT_NO_THROW(require_inside_repository(row.state_file, row.root));
      continue;
    }
    const std::string what =
        testing::error_text<InvalidValueError>([&] { require_inside_repository(row.state_file, row.root); });
    // The state file appears lexically normalized, so the dot-dot row is named by its collapsed
    // path.
    EXPECT_NE(what.find(row.state_file.lexically_normal().string()), std::string::npos) << what;
    // The root is named by its canonical path, with symlinks resolved.
    EXPECT_NE(what.find("outside the repository " + fs::canonical(row.root).string()), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace quorvel::core::state
