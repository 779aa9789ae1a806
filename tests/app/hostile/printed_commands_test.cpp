// Every command the tool writes from the call's own values runs as printed: once its cause is
// mended, bash runs the printed line and it runs that very stage with the same inputs, on the
// feature or wiki the call named, or removes the very file the error names, and nothing else
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/kit/snapshot.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::process::Result;
using quorvel::testing::TempDir;
using quorvel::testing::TempRepo;

// The line that follows the first `marker` in `text`, and how many times `marker` occurs.
std::pair<std::string, int> printed_after(const std::string& text, const std::string& marker) {
  int count = 0;
  std::string line;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    if (count++ == 0) line = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
  }
  return {line, count};
}

// The repository's files (git's own left out) and those of a folder outside it, as "outside/...".
std::map<std::string, std::string> files_of(const TempRepo& repo, const TempDir& outside) {
  std::map<std::string, std::string> files;
  for (auto& [name, entry] : quorvel::testing::snapshot(repo.path())) {
    if (name != ".git" && name.rfind(".git/", 0) != 0) files.emplace(name, std::move(entry));
  }
  for (auto& [name, entry] : quorvel::testing::snapshot(outside.path())) files.emplace("outside/" + name, entry);
  return files;
}

// `text` with the first `placeholder` replaced by `value`.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  return at == std::string::npos ? text : text.replace(at, placeholder.size(), value);
}

quorvel::Json feature_of(const TempRepo& repo, const std::string& folder) {
  return quorvel::parse_json_strict(quorvel::read_file(repo / "specs" / folder / ".state" / "state.json"))["feature"];
}

void make_feature(const TempRepo& repo, const std::string& description) {
  ASSERT_EQ(quorvel::testing::run_tool({"create-feature", description}, repo.path()).exit_code, 0);
}

// Two features, on the branch of the first.
void two_features(const TempRepo& repo) {
  make_feature(repo, "First one");
  make_feature(repo, "Second one");
  repo.git({"checkout", "-q", "001-first-one"});
}

// The first stages of `specify` recorded on the feature "First one", its stage-3 prompt in
// Latin-1: the next call resumes with stage 3, which fails on the prompt once recorded.
void first_one_at_stage_2(const TempRepo& repo);

// The specs folder's entries, by name.
std::vector<std::string> features_of(const TempRepo& repo) {
  std::vector<std::string> features;
  for (const auto& entry : fs::directory_iterator(repo / "specs")) features.push_back(entry.path().filename());
  std::sort(features.begin(), features.end());
  return features;
}

// The stage that the state of feature `folder` records as current for `command` (null for none).
quorvel::Json current_stage(const TempRepo& repo, const std::string& folder, const std::string& command) {
  return quorvel::parse_json_strict(
      quorvel::read_file(repo / "specs" / folder / ".state" / "state.json"))[command]["current_stage"];
}

const char* const LATIN1 = "Do the caf\xe9 stage\n";
const char* const UTF8 = "Do the caf\xc3\xa9 stage\n";
void first_one_at_stage_2(const TempRepo& repo) {
  make_feature(repo, "First one");
  ASSERT_EQ(quorvel::testing::run_tool({"specify", "--stage=2"}, repo.path()).exit_code, 0);
  repo.write("prompts/specify/03-branch-setup.md", LATIN1);
}

// Stage 3 of `specify` ran again on 001 alone, which its state records, on 001's branch.
void stage_3_on_first_one(const TempRepo& repo) {
  EXPECT_EQ(features_of(repo), std::vector<std::string>{"001-first-one"});
  EXPECT_EQ(repo.git({"branch", "--format=%(HEAD)%(refname:short)"}), "*001-first-one\n main\n");
  EXPECT_EQ(current_stage(repo, "001-first-one", "specify"), "03-branch-setup");
}

const char* const COMPLETE_WIKI =
    R"({"stages_complete": ["01-check-sondex", "02-discover-structure", "03-overview", "04-components",
        "05-api-reference", "06-guides", "07-index"]})";

TEST(PrintedCommands, RunAsPrintedOnceTheirCauseIsMended) {
  if (!quorvel::process::find_executable("bash")) GTEST_SKIP() << "bash is not installed";
  struct Row {
    const char* name;
    std::function<void(const TempRepo&, const TempDir&)> setup;
    std::string call;     // a line for bash
    std::string marker;   // the text the printed command follows
    std::string printed;  // the printed command
    std::function<void(const TempRepo&)> mend;
    int exit_code;                     // of the printed command
    std::string shows;                 // what it shows: the stage it runs, or the error that ends it
    std::vector<std::string> changed;  // what it changes, and nothing else
    std::function<void(const TempRepo&)> check;
    const char* from = "";  // the subfolder where both the call and the printed line run
  };
  const Row rows[] = {
      {"the stage that makes the feature, a prompt in Latin-1",
       [](const TempRepo& repo, const TempDir&) { repo.write("prompts/specify/03-branch-setup.md", LATIN1); },
       "vuzadureda specify --stage=3 --feature=\"Bob's login\" --jira=PROJ-1",
       "Recovery: ",
       "vuzadureda specify --stage=3 --feature='Bob'\\''s login' --jira=PROJ-1",
       [](const TempRepo& repo) { repo.write("prompts/specify/03-branch-setup.md", UTF8); },
       0,
       "== specify: stage 3 of 6, 03-branch-setup",
       {},
       [](const TempRepo& repo) {
         EXPECT_EQ(feature_of(repo, "001-bob-s-login")["description"], "Bob's login");
         EXPECT_EQ(feature_of(repo, "001-bob-s-login")["jira"], "PROJ-1");
       }},
      {"a standalone stage, standard output full",
       [](const TempRepo& repo, const TempDir&) { repo.mkdir("proj"); },
       "vuzadureda analyze-project --path=proj --scope=B >/dev/full",
       "Recovery: ",
       "vuzadureda analyze-project --stage=1 --path=proj --scope=B",
       nullptr,
       0,
       "== analyze-project: stage 1 of",
       {},
       nullptr},
      {"a wiki with a blank in its name, standard output full",
       nullptr,
       "vuzadureda deepwiki --wiki-dir='my wiki' --priority=P3 >/dev/full",
       "Recovery: ",
       "vuzadureda deepwiki --stage=1 --wiki-dir='my wiki' --priority=P3",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"my wiki/state.json"},
       nullptr},
      {"a prompt in Latin-1 meets standard output full",
       [](const TempRepo& repo, const TempDir&) {
         make_feature(repo, "Add login");
         repo.write("prompts/plan/01-initialization.md", LATIN1);
       },
       "vuzadureda plan --feature-dir=001-add-login >/dev/full",
       "Recovery: ",
       "vuzadureda plan --stage=1 --feature-dir=001-add-login",
       [](const TempRepo& repo) { repo.write("prompts/plan/01-initialization.md", UTF8); },
       0,
       "== plan: stage 1 of 4",
       {},
       nullptr},
      {"an invalid stage of the feature named",
       [](const TempRepo& repo, const TempDir&) { two_features(repo); },
       "vuzadureda plan --feature-dir=002-second-one --stage=0",
       "Recovery: ",
       "vuzadureda plan --stage=1 --feature-dir=002-second-one",
       nullptr,
       0,
       "== plan: stage 1 of 4",
       {"specs/002-second-one/.state/state.json"},
       nullptr},
      {"an invalid stage of the wiki named",
       nullptr,
       "vuzadureda deepwiki --wiki-dir=docs/wiki --stage=9",
       "Recovery: ",
       "vuzadureda deepwiki --stage=1 --wiki-dir=docs/wiki",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"docs", "docs/wiki", "docs/wiki/state.json"},
       nullptr},
      {"the corrupted state of the feature named",
       [](const TempRepo& repo, const TempDir&) {
         two_features(repo);
         repo.write("specs/002-second-one/.state/state.json", "{not json");
       },
       "vuzadureda plan --feature-dir=002-second-one",
       "Recovery: ",
       "rm specs/002-second-one/.state/state.json && vuzadureda plan --stage=1 --feature-dir=002-second-one",
       nullptr,
       1,
       "Error: State not initialized",
       {"specs/002-second-one/.state/state.json"},
       nullptr},
      {"a feature named under specs/ beside one of that name",
       [](const TempRepo& repo, const TempDir&) {
         make_feature(repo, "Odd one");
         repo.write("specs/specs/001-odd-one/.state/state.json", "{not json");
       },
       "vuzadureda plan --feature-dir=specs/001-odd-one",
       "Recovery: ",
       "rm specs/specs/001-odd-one/.state/state.json && vuzadureda plan --stage=1 --feature-dir=specs/001-odd-one",
       nullptr,
       1,
       "Error: State not initialized",
       {"specs/specs/001-odd-one/.state/state.json"},
       nullptr},
      {"the corrupted state of a wiki that reads as an option",
       [](const TempRepo& repo, const TempDir&) { repo.write("-w/state.json", "{not json"); },
       "vuzadureda deepwiki --wiki-dir=-w",
       "Recovery: ",
       "rm ./-w/state.json && vuzadureda deepwiki --stage=1 --wiki-dir=-w",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"-w/state.json"},
       nullptr},
      {"the corrupted state of a wiki symlinked out of the repository",
       [](const TempRepo& repo, const TempDir& outside) {
         outside.write("wiki/state.json", "{not json");
         fs::create_symlink(outside / "wiki", repo / "wiki");
       },
       "vuzadureda deepwiki --wiki-dir=wiki",
       "Recovery: ",
       "rm wiki/state.json && vuzadureda deepwiki --stage=1 --wiki-dir=wiki",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"outside/wiki/state.json"},
       nullptr},
      {"the complete wiki symlinked out of the repository, started anew",
       [](const TempRepo& repo, const TempDir& outside) {
         outside.write("wiki/state.json", COMPLETE_WIKI);
         fs::create_symlink(outside / "wiki", repo / "wiki");
       },
       "vuzadureda deepwiki --wiki-dir=wiki",
       "Start new wiki: ",
       "rm wiki/state.json && vuzadureda deepwiki --wiki-dir=wiki",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"outside/wiki/state.json"},
       nullptr},
      // Run with --stage, a call that names no folder takes --feature of another name for a new
      // feature: the line names the feature whose state recorded the stage.
      {"a stage resumed on the branch's feature, given another description",
       [](const TempRepo& repo, const TempDir&) { first_one_at_stage_2(repo); },
       "vuzadureda specify --feature='Second one'",
       "Recovery: ",
       "vuzadureda specify --stage=3 --feature='Second one' --feature-dir=001-first-one",
       [](const TempRepo& repo) { repo.write("prompts/specify/03-branch-setup.md", UTF8); },
       0,
       "== specify: stage 3 of 6, 03-branch-setup",
       {},
       stage_3_on_first_one},
      // An empty --feature-dir names no folder: the line names the one found, once.
      {"a stage resumed on the branch's feature, an empty folder and another description",
       [](const TempRepo& repo, const TempDir&) { first_one_at_stage_2(repo); },
       "vuzadureda specify --feature-dir '' --feature='Second one'",
       "Recovery: ",
       "vuzadureda specify --stage=3 --feature-dir=001-first-one --feature='Second one'",
       [](const TempRepo& repo) { repo.write("prompts/specify/03-branch-setup.md", UTF8); },
       0,
       "== specify: stage 3 of 6, 03-branch-setup",
       {},
       stage_3_on_first_one},
      // From a subfolder, specs/001-first-one is no folder there: the line names it by its path.
      {"a stage resumed on the branch's feature from a subfolder",
       [](const TempRepo& repo, const TempDir&) {
         first_one_at_stage_2(repo);
         repo.mkdir("sub");
       },
       "vuzadureda specify --feature='Second one'",
       "Recovery: ",
       "vuzadureda specify --stage=3 --feature='Second one' --feature-dir={repo}/specs/001-first-one",
       [](const TempRepo& repo) { repo.write("prompts/specify/03-branch-setup.md", UTF8); },
       0,
       "== specify: stage 3 of 6, 03-branch-setup",
       {},
       stage_3_on_first_one,
       "sub"},
      // Outside git no branch finds the feature the stage made: the line names it.
      {"the stage that makes the feature outside git",
       [](const TempRepo& repo, const TempDir&) {
         fs::remove_all(repo / ".git");
         repo.write("prompts/specify/03-branch-setup.md", LATIN1);
       },
       "vuzadureda specify --stage=3 --feature='New thing'",
       "Recovery: ",
       "vuzadureda specify --stage=3 --feature='New thing' --feature-dir=001-new-thing",
       [](const TempRepo& repo) { repo.write("prompts/specify/03-branch-setup.md", UTF8); },
       0,
       "== specify: stage 3 of 6, 03-branch-setup",
       {},
       [](const TempRepo& repo) {
         EXPECT_EQ(features_of(repo), std::vector<std::string>{"001-new-thing"});
         EXPECT_EQ(current_stage(repo, "001-new-thing", "specify"), "03-branch-setup");
       }},
      // An empty value is a word of its own: "--path=" would wait for the next word.
      {"an invalid stage, an empty path",
       [](const TempRepo& repo, const TempDir&) { make_feature(repo, "First one"); },
       "vuzadureda plan --path '' --stage=0",
       "Recovery: ",
       "vuzadureda plan --stage=1 --path ''",
       nullptr,
       0,
       "== plan: stage 1 of 4",
       {"specs/001-first-one/.state/state.json"},
       [](const TempRepo& repo) { EXPECT_EQ(current_stage(repo, "001-first-one", "plan"), "01-initialization"); }},
      {"an invalid stage, an empty folder before another option",
       [](const TempRepo& repo, const TempDir&) { make_feature(repo, "First one"); },
       "vuzadureda specify --feature-dir '' --jira=X --stage=9",
       "Recovery: ",
       "vuzadureda specify --stage=1 --feature-dir '' --jira=X",
       nullptr,
       0,
       "== specify: stage 1 of 6",
       {"specs/001-first-one/.state/state.json"},
       [](const TempRepo& repo) {
         EXPECT_EQ(features_of(repo), std::vector<std::string>{"001-first-one"});
         EXPECT_EQ(current_stage(repo, "001-first-one", "specify"), "01-initialization");
       }},
      {"the corrupted state of the feature named, an empty path",
       [](const TempRepo& repo, const TempDir&) {
         make_feature(repo, "First one");
         repo.write("specs/001-first-one/.state/state.json", "{not json");
       },
       "vuzadureda plan --feature-dir=001-first-one --path ''",
       "Recovery: ",
       "rm specs/001-first-one/.state/state.json && vuzadureda plan --stage=1 --feature-dir=001-first-one --path ''",
       nullptr,
       1,
       "Error: State not initialized",
       {"specs/001-first-one/.state/state.json"},
       nullptr},
      {"an invalid stage of a standalone command with its options",
       [](const TempRepo& repo, const TempDir&) { repo.mkdir("proj"); },
       "vuzadureda analyze-project --path=proj --scope=B --stage=0",
       "Recovery: ",
       "vuzadureda analyze-project --stage=1 --path=proj --scope=B",
       nullptr,
       0,
       "== analyze-project: stage 1 of",
       {},
       nullptr},
      {"an invalid stage of a wiki of a priority",
       nullptr,
       "vuzadureda deepwiki --priority=P3 --stage=0",
       "Recovery: ",
       "vuzadureda deepwiki --stage=1 --priority=P3",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"wiki", "wiki/state.json"},
       nullptr},
      {"the corrupted state of a feature named after another option",
       [](const TempRepo& repo, const TempDir&) {
         two_features(repo);
         repo.write("specs/002-second-one/.state/state.json", "{not json");
       },
       "vuzadureda plan --jira=PROJ-9 --feature-dir=002-second-one",
       "Recovery: ",
       "rm specs/002-second-one/.state/state.json && vuzadureda plan --stage=1 --jira=PROJ-9 "
       "--feature-dir=002-second-one",
       nullptr,
       1,
       "Error: State not initialized",
       {"specs/002-second-one/.state/state.json"},
       nullptr},
      {"the corrupted state of a wiki of a priority",
       [](const TempRepo& repo, const TempDir&) { repo.write("docs/w/state.json", "{not json"); },
       "vuzadureda deepwiki --priority=P2 --wiki-dir=docs/w",
       "Recovery: ",
       "rm docs/w/state.json && vuzadureda deepwiki --stage=1 --priority=P2 --wiki-dir=docs/w",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"docs/w/state.json"},
       nullptr},
      {"the complete wiki of the full priority, started anew",
       [](const TempRepo& repo, const TempDir&) { repo.write("wiki/state.json", COMPLETE_WIKI); },
       "vuzadureda deepwiki --priority=P3",
       "Start new wiki: ",
       "rm wiki/state.json && vuzadureda deepwiki --priority=P3",
       nullptr,
       0,
       "== deepwiki: stage 1 of 7",
       {"wiki/state.json"},
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempRepo repo("main");
    const TempDir outside;
    if (row.setup) row.setup(repo, outside);
    const fs::path from = repo / row.from;

    const Result failed = quorvel::testing::run_printed_line(row.call, from);
    const auto [printed, times] = printed_after(failed.out + failed.err, row.marker);
    EXPECT_EQ(printed, replaced(row.printed, "{repo}", fs::canonical(repo.path()).string()))
        << failed.out << failed.err;
    EXPECT_EQ(times, 1) << failed.err;

    if (row.mend) row.mend(repo);
    const auto before = files_of(repo, outside);
    const Result again = quorvel::testing::run_printed_line(printed, from);
    EXPECT_EQ(again.exit_code, row.exit_code) << again.err;
    EXPECT_NE((again.out + again.err).find(row.shows), std::string::npos) << again.out << again.err;
    EXPECT_EQ(quorvel::testing::changed_entries(before, files_of(repo, outside)), row.changed);
    if (row.check) row.check(repo);
  }
}

// The stage is named for a run again only once a state file holds its record: a record that
// cannot be written (a file-size limit) ends the run with its error alone, and the state file
// stays as it was, with no temporary file left beside it.
TEST(PrintedCommands, AStateWriteThatFailsNamesNoCall) {
  if (!quorvel::process::find_executable("bash")) GTEST_SKIP() << "bash is not installed";
  const TempRepo repo("main");
  make_feature(repo, "Add login");
  const auto before = quorvel::testing::snapshot(repo / "specs");
  const Result r = quorvel::testing::run_printed_line("ulimit -f 1; vuzadureda plan --stage=2", repo.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("--stage"), std::string::npos) << r.err;
  EXPECT_EQ(quorvel::testing::snapshot(repo / "specs"), before);
}

// Where the call recorded nothing, the call that runs the stage again would only fail again and
// a plain call runs that stage anyway: the error stands alone, and nothing is made.
TEST(PrintedCommands, AnErrorBeforeTheStageIsRecordedNamesNoCall) {
  const TempRepo repo("main");
  repo.git({"branch", "001-add-login"});
  const Result r = quorvel::testing::run_tool({"specify", "--stage=3", "--feature=Add login"}, repo.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Branch already exists: 001-add-login (check it out with: git checkout 001-add-login)\n");
  EXPECT_FALSE(fs::exists(repo / "specs"));
}

}  // namespace
