// The built executable against hostile files, as a user meets them in a cloned repository: a
// symlink to /dev/zero, a FIFO, absurd nesting, a number no double holds, and symlinks that lead
// out of the repository, at each file the commands read. Each must end in a clear error (or the
// fallback its reader has) without hanging, and change nothing outside the repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/kit/snapshot.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::process::Result;
using quorvel::testing::snapshot;
using quorvel::testing::TempDir;
using quorvel::testing::TempRepo;

// A hung command is killed here and reported, instead of hanging the suite.
constexpr auto DEADLINE = std::chrono::seconds(5);

Result run(const TempRepo& repo, std::vector<std::string> args) {
  return quorvel::testing::run_tool(std::move(args), repo.path(), DEADLINE);
}

void fifo_at(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void zero_at(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
}

void write_at(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << text;
}

// Points `link` (replacing whatever is there) at `target`.
void link_at(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::remove_all(link);
  fs::create_symlink(target, link);
}

std::string deep_nesting() { return std::string(65600, '[') + std::string(65600, ']'); }

// Whether the strict parser already refuses what the JSON library cannot hold; until it does,
// the rows that need it are skipped with the reason.
bool parser_refuses_deep_and_huge() {
  try {
    quorvel::parse_json_strict("[1e400]");
    return false;
  } catch (const quorvel::JsonSyntaxError&) {
  } catch (const std::exception&) {
    return false;
  }
  try {
    quorvel::parse_json_strict(std::string(600, '[') + std::string(600, ']'));
    return false;
  } catch (const quorvel::JsonSyntaxError&) {
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

struct Row {
  const char* name;
  std::function<void(const TempRepo& repo, const fs::path& outside)> plant;
  std::vector<std::string> args;
  int exit_code;
  std::string expected;  // in stdout or stderr
  bool needs_parser = false;
};

constexpr const char* STATE = "specs/001-base/.state/state.json";
constexpr const char* WIKI = "wiki/state.json";
constexpr const char* CONSTITUTION = "memory/constitution.md";
constexpr const char* CONFIG = "memory/config.json";

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write_state("001-base", "{}");
    repo.checkout("001-base");
  }
  TempRepo repo;
  TempDir outside;
};

std::vector<Row> hostile_rows() {
  const auto zero = [](const char* relative) {
    return [=](const TempRepo& r, const fs::path&) { zero_at(r / relative); };
  };
  const auto fifo = [](const char* relative) {
    return [=](const TempRepo& r, const fs::path&) { fifo_at(r / relative); };
  };
  // Sparse: one byte over the limit without writing ten megabytes.
  const auto big = [](const char* relative) {
    return [=](const TempRepo& r, const fs::path&) {
      write_at(r / relative, "{");
      fs::resize_file(r / relative, quorvel::MAX_READ_BYTES + 1);
    };
  };
  const auto text = [](const char* relative, std::string content) {
    return [=](const TempRepo& r, const fs::path&) { write_at(r / relative, content); };
  };
  const std::string outside_state = R"({"plan": {"status": "in_progress", "current_stage": "02-setup"}})";

  return {
      // A symlink out of the repository is refused before anything is read; named, the folder is
      // taken as it is and the reader refuses the device.
      {"state file /dev/zero, plan", zero(STATE), {"plan"}, 1, "resolves to /dev/zero, outside the repository"},
      {"state file /dev/zero, named folder",
       zero(STATE),
       {"plan", "--feature-dir=001-base"},
       1,
       "state.json' is a character device"},
      {"state file /dev/zero, check", zero(STATE), {"check"}, 1, "resolves to /dev/zero, outside the repository"},
      {"state file FIFO, plan", fifo(STATE), {"plan"}, 1, "state.json' is a FIFO"},
      {"state file FIFO, check", fifo(STATE), {"check", "--json"}, 1, "state.json' is a FIFO"},
      {"state file FIFO, review", fifo(STATE), {"review"}, 1, "state.json' is a FIFO"},
      {"constitution /dev/zero, check", zero(CONSTITUTION), {"check"}, 1, "constitution.md' is a character device"},
      {"constitution FIFO, check", fifo(CONSTITUTION), {"check"}, 1, "constitution.md' is a FIFO"},
      // The iteration guard falls back to its limit of 10 when the configuration cannot be read.
      {"config /dev/zero, review", zero(CONFIG), {"review"}, 0, "== review: stage 1 of"},
      {"config FIFO, review", fifo(CONFIG), {"review"}, 0, "== review: stage 1 of"},
      {"config too large, review", big(CONFIG), {"review"}, 0, "== review: stage 1 of"},
      {"state file too large, check",
       big(STATE),
       {"check", "--json"},
       1,
       "state.json (10.0 MB). Maximum allowed: 10.0 MB"},
      {"constitution too large, check", big(CONSTITUTION), {"check"}, 1, "constitution.md (10.0 MB). Maximum allowed"},
      {"wiki state /dev/zero, deepwiki", zero(WIKI), {"deepwiki"}, 1, "resolves to /dev/zero, outside the repository"},
      {"wiki state /dev/zero, named folder",
       zero(WIKI),
       {"deepwiki", "--wiki-dir=wiki"},
       1,
       "state.json' is a character device"},
      {"wiki state FIFO, deepwiki", fifo(WIKI), {"deepwiki"}, 1, "state.json' is a FIFO"},
      {"state file nested 65,600 deep, plan", text(STATE, deep_nesting()), {"plan"}, 1, "Corrupted state file", true},
      {"state file 1e400, plan",
       text(STATE, R"({"plan": {"iterations": 1e400}})"),
       {"plan"},
       1,
       "Corrupted state file",
       true},
      {"state file with a NUL byte and a second value after its value, plan --stage=2",
       text(STATE, std::string("{}\0{\"x\": 1}", 11)),
       {"plan", "--stage=2"},
       1,
       "parse error at line 1, column 3: unexpected NUL byte"},
      {"state file 1e400, check",
       text(STATE, R"({"plan": {"iterations": 1e400}})"),
       {"check", "--json"},
       1,
       "is corrupted",
       true},
      {"wiki state nested 65,600 deep, deepwiki",
       text(WIKI, deep_nesting()),
       {"deepwiki"},
       1,
       "Corrupted state file",
       true},
      {"state folder linked out, plan",
       [&](const TempRepo& r, const fs::path& o) {
         write_at(o / "state.json", outside_state);
         link_at(r / "specs/001-base/.state", o);
       },
       {"plan"},
       1,
       "outside the repository"},
      {"state folder linked out, check",
       [&](const TempRepo& r, const fs::path& o) {
         write_at(o / "state.json", outside_state);
         link_at(r / "specs/001-base/.state", o);
       },
       {"check", "--json"},
       1,
       "outside the repository"},
      {"state file linked out, plan",
       [&](const TempRepo& r, const fs::path& o) {
         write_at(o / "elsewhere.json", outside_state);
         link_at(r / STATE, o / "elsewhere.json");
       },
       {"plan"},
       1,
       "outside the repository"},
      {"wiki folder linked out, deepwiki",
       [&](const TempRepo& r, const fs::path& o) { link_at(r / "wiki", o); },
       {"deepwiki"},
       1,
       "outside the repository"},
  };
}

void run_rows(bool parser_rows) {
  for (const Row& row : hostile_rows()) {
    if (row.needs_parser != parser_rows) continue;
    SCOPED_TRACE(row.name);
    TempRepo repo;
    repo.write_state("001-base", "{}");
    repo.checkout("001-base");
    const TempDir away;
    row.plant(repo, away.path());
    const auto before = snapshot(away.path());
    const Result r = run(repo, row.args);
    EXPECT_FALSE(r.timed_out) << "still running after " << DEADLINE.count() << " s";
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(row.expected), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("bad_alloc"), std::string::npos);
    EXPECT_EQ(snapshot(away.path()), before);
  }
}

TEST(HostileFiles, EachEndsInAClearErrorAndChangesNothingOutside) { run_rows(false); }

TEST(HostileFiles, DeepNestingAndHugeNumbersAreCorruptStateFiles) {
  if (!parser_refuses_deep_and_huge()) {
    GTEST_SKIP() << "needs the strict parser's nesting limit and its refusal of 1e400, not merged yet";
  }
  run_rows(true);
}

// A folder that the user names is taken as named, outside the repository too.
TEST_F(CommandLine, AFolderNamedExplicitlyMayLieOutside) {
  const fs::path feature = outside / "001-away";
  write_at(feature / ".state/state.json", "{}");
  const Result r = run(repo, {"plan", "--feature-dir=" + feature.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(quorvel::read_file(feature / ".state/state.json").find("in_progress"), std::string::npos);

  const Result wiki = run(repo, {"deepwiki", "--wiki-dir=" + (outside / "wiki").string()});
  EXPECT_EQ(wiki.exit_code, 0) << wiki.err;
  EXPECT_TRUE(fs::exists(outside / "wiki/state.json"));
}

// Words of the command line are printed with their control bytes escaped.
TEST_F(CommandLine, UnknownCommandsAndOptionsAreEchoedEscaped) {
  const Result command = run(repo, {"pl\x1b[2Jan"});
  EXPECT_EQ(command.exit_code, 2);
  EXPECT_NE(command.err.find("Unknown command: 'pl\\x1b[2Jan'"), std::string::npos) << command.err;
  const Result option = run(repo, {"plan", "--st\x1b]0;x\x07"});
  EXPECT_EQ(option.exit_code, 2);
  EXPECT_NE(option.err.find("--st\\x1b]0;x\\x07"), std::string::npos) << option.err;
  EXPECT_EQ((command.err + option.err).find('\x1b'), std::string::npos);
}

}  // namespace
