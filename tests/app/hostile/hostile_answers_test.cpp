// A broken or hostile code-index tool, through the built executable: a program that floods its
// output, a daemon that announces or streams a huge reply, answers with a NUL byte and text after
// it. Each scan runs under a 2 GiB address-space limit and must end in time with the clear error
// (as a failed query), exit 0 or 1 rather than a signal, and leave its data files whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/core/linkwire/linkwire.hpp"
#include "quorvel/core/linkwire/wire.hpp"
#include "testing/fake_daemon/fake_daemon.hpp"
#include "testing/kit/run_tool.hpp"
#include "testing/kit/sanitizer.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::process::Result;
using quorvel::testing::FakeDaemon;
using quorvel::testing::Fault;
using quorvel::testing::Reply;
using quorvel::testing::ScopedEnv;
using namespace std::chrono_literals;

constexpr auto TIME_LIMIT = 40s;
constexpr long MAX_RSS_KIB = 200 * 1024;
const std::string EARLIER_MANIFEST = R"({"earlier": "run"})";
const std::string PROGRAM_TOO_LARGE = "Output of bramor-sondex too large: more than 67108864 bytes (limit 64 MiB)";

class HostileAnswers : public ::testing::Test {
 protected:
  // Runs `scan sondex` on the repository; the fake program answers "index-status" as the index
  // fixture does, and every other query as `flood` (a shell command) when one is given.
  Result scan(const std::string& mode, const std::string& flood = "") {
    if (!flood.empty()) {
      const fs::path program =
          bin.write("bramor-sondex", "#!/bin/sh\nif [ \"$2\" = index-status ]; then exec '" +
                                         std::string(FAKE_SONDEX_DIR) + "/bramor-sondex' \"$@\"; fi\n" + flood + "\n");
      fs::permissions(program, fs::perms::owner_all);
    }
    // The limit of a new user's shell: what the tool holds must fit in it, whatever it is sent.
    const std::string limit = quorvel::testing::UNDER_SANITIZER ? "" : "ulimit -v 2097152 && ";
    const auto start = std::chrono::steady_clock::now();
    Result r = quorvel::process::run({"sh", "-c", limit + "exec \"$@\"", "sh", quorvel::testing::tool_path().string(),
                                      "scan", "sondex", "--data-dir=out", "--mode=" + mode},
                                     {.cwd = repo.path(), .timeout = TIME_LIMIT + 30s});
    EXPECT_LT(std::chrono::steady_clock::now() - start, TIME_LIMIT);
    EXPECT_FALSE(r.timed_out);
    // The failed query fails the scan as any failed query does: its answer, exit 1, no signal.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(quorvel::parse_json_strict(r.out).value("success", true), false) << r.out;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    // The failed scan wrote nothing over the earlier run's file, and whatever is there is whole.
    EXPECT_EQ(quorvel::read_file(repo / "out" / "file-manifest.json"), EARLIER_MANIFEST);
    for (const auto& entry : fs::directory_iterator(repo / "out")) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(entry.path().extension(), ".json");
      EXPECT_NO_THROW(quorvel::parse_json_strict(quorvel::read_file(entry.path())));
    }
    return r;
  }

  void SetUp() override { repo.write("out/file-manifest.json", EARLIER_MANIFEST); }

  quorvel::testing::TempRepo repo;
  quorvel::testing::TempDir bin;
  ScopedEnv path{"PATH", bin.path().string() + ":" + std::string(FAKE_SONDEX_DIR) + ":/usr/bin:/bin"};
  ScopedEnv index{"FAKE_SONDEX_INDEX", std::nullopt};
  ScopedEnv behaviour{"FAKE_SONDEX_BEHAVIOUR", std::nullopt};
  ScopedEnv script{"FAKE_SONDEX_SCRIPT", std::nullopt};
  ScopedEnv log{"FAKE_SONDEX_ARGV_LOG", std::nullopt};
};

std::string output_of(const Result& r) { return r.out + r.err; }

// The largest resident size of any command run so far (and of the programs it ran).
void expect_children_stayed_small() {
  rusage children{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  if (!quorvel::testing::UNDER_SANITIZER) {
    EXPECT_LT(children.ru_maxrss, MAX_RSS_KIB);
  }
}

TEST_F(HostileAnswers, ProgramOutputOverItsLimitFailsTheQuery) {
  struct Row {
    const char* name;
    std::string flood;
    std::string error;
  };
  const Row rows[] = {
      {"70 MB to standard output", "head -c 70000000 /dev/zero | tr '\\0' x", PROGRAM_TOO_LARGE},
      {"without end to standard output and standard error", "yes err >&2 & exec yes", PROGRAM_TOO_LARGE},
      {"500 MB to standard error, then exit 3", "head -c 500000000 /dev/zero | tr '\\0' e >&2; exit 3",
       std::string(1000, 'e') + " ... [499999000 more bytes left out]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = scan("cli", row.flood);
    EXPECT_NE(output_of(r).find(row.error), std::string::npos) << output_of(r).substr(0, 3000);
  }
  expect_children_stayed_small();
}

TEST_F(HostileAnswers, DaemonReplyOverTheLimitFailsTheQuery) {
  auto daemon = FakeDaemon::unix_socket(quorvel::core::linkwire::MCPClient(repo.path())._socket_path);
  const auto header = quorvel::core::linkwire::encode_header(70'000'000);
  Reply announced_70_mb;
  announced_70_mb.frame = std::string(header.data(), header.size()) + std::string(1 << 20, ' ');
  struct Row {
    const char* name;
    Reply reply;
    std::string error;
  };
  const Row rows[] = {
      {"70 MB announced", announced_70_mb, "Reply of bramor-sondex daemon too large: 70000000 bytes (limit 64 MiB)"},
      {"4 GB announced and streaming", Reply::with_fault(Fault::huge_length),
       "Reply of bramor-sondex daemon too large: 4294967295 bytes (limit 64 MiB)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    daemon->push(Reply{});  // the index status and the components, from the fixture
    daemon->push(Reply{});
    daemon->push(row.reply);  // the file list
    const Result r = scan("mcp");
    EXPECT_NE(output_of(r).find(row.error), std::string::npos) << output_of(r).substr(0, 3000);
    // A query failure, not an absent daemon: no fall-back to the program.
    EXPECT_EQ(output_of(r).find("falling back"), std::string::npos) << output_of(r).substr(0, 3000);
  }
  expect_children_stayed_small();
}

TEST_F(HostileAnswers, AnswersWithANulByteAndTextAfterItAreRefused) {
  const std::string nul_error = "unexpected NUL byte; JSON allows only white space after the value";
  {
    SCOPED_TRACE("program output");
    const fs::path steps = bin.write("steps.json", R"([{}, {}, {"stdout_bytes": [123, 125, 0, 123, 125]}])");
    ScopedEnv scripted("FAKE_SONDEX_SCRIPT", steps.string());
    const Result r = scan("cli");
    EXPECT_NE(output_of(r).find("Invalid JSON response: parse error at line 1, column 3: " + nul_error),
              std::string::npos)
        << output_of(r);
  }
  auto daemon = FakeDaemon::unix_socket(quorvel::core::linkwire::MCPClient(repo.path())._socket_path);
  const std::string reply = R"({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text", "text": "{}"}]}})";
  struct Row {
    const char* name;
    Reply reply;
    std::string error;
  };
  const Row rows[] = {
      {"reply body", Reply::raw_body(reply + std::string(1, '\0') + reply),
       "reply body: parse error at line 1, column " + std::to_string(reply.size() + 1) + ": " + nul_error},
      {"tool text", Reply::raw(Json::parse(R"({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text",
          "text": "{\"files\": []}\u0000 and more"}]}})")),
       "tool result text: parse error at line 1, column 14: " + nul_error},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    daemon->push(Reply{});
    daemon->push(Reply{});
    daemon->push(row.reply);
    const Result r = scan("mcp");
    EXPECT_NE(output_of(r).find(row.error), std::string::npos) << output_of(r);
  }
}

// Out of memory anywhere ends the command with its message and exit 1, never with a signal: here
// a reply within the limit whose parse needs more than the address space left.
TEST_F(HostileAnswers, OutOfMemoryEndsTheCommandWithItsMessage) {
  if (quorvel::testing::UNDER_SANITIZER) GTEST_SKIP() << "an address-space limit starves the sanitizer's own mappings";
  auto daemon = FakeDaemon::unix_socket(quorvel::core::linkwire::MCPClient(repo.path())._socket_path);
  std::string list = "[0";
  list.reserve(60 << 20);
  while (list.size() < (60 << 20)) list += ",0";
  list += "]";
  daemon->push(Reply{});
  daemon->push(Reply{});
  daemon->push(Reply::raw_body(list));
  const auto start = std::chrono::steady_clock::now();
  const Result r =
      quorvel::process::run({"sh", "-c", "ulimit -v 400000 && exec \"$@\"", "sh",
                             quorvel::testing::tool_path().string(), "scan", "sondex", "--data-dir=out", "--mode=mcp"},
                            {.cwd = repo.path(), .timeout = TIME_LIMIT});
  EXPECT_LT(std::chrono::steady_clock::now() - start, TIME_LIMIT);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: out of memory while running 'scan'\n");
  EXPECT_EQ(quorvel::read_file(repo / "out" / "file-manifest.json"), EARLIER_MANIFEST);
}

}  // namespace
