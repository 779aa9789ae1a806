// Program queries: the argument vector, each outcome's result map, the time limit, and the
// lookup of the program over absolute PATH entries only.
#include <sys/stat.h>

#include "tests/quorvel/core/wayfinder/wayfinder_test_support.hpp"

namespace quorvel::core::wayfinder::testing {
namespace {

using Argv = std::vector<std::string>;
using CommandLineTest = WayfinderTest;

// The command line is "bramor-sondex query <command>" followed by one "--key value" pair per
// argument, in the map's key order. Underscores become hyphens (a_b_c → --a-b-c). Null values are
// skipped, while false is printed as "false". Arrays are comma-joined, and an empty array still
// sends its option with an empty value. Null or empty args give just the three words.
TEST(BuildCommandLine, OptionsAndValues) {
  struct Row {
    const char* name;
    Json args;
    Argv expected;
  };
  const Row rows[] = {
      {"absent", nullptr, {"bramor-sondex", "query", "list-files"}},
      {"empty", Json::object(), {"bramor-sondex", "query", "list-files"}},
      {"in map order",
       Json{{"include_stats", true}, {"path", "src/app"}, {"limit", 500}, {"offset", 0}},
       {"bramor-sondex", "query", "list-files", "--include-stats", "true", "--path", "src/app", "--limit", "500",
        "--offset", "0"}},
      {"absent value left out, false sent",
       Json{{"pattern", nullptr}, {"include_stats", false}},
       {"bramor-sondex", "query", "list-files", "--include-stats", "false"}},
      {"lists joined",
       Json{{"relationship_types", {"test", "config"}}},
       {"bramor-sondex", "query", "list-files", "--relationship-types", "test,config"}},
      {"empty list", Json{{"kinds", Json::array()}}, {"bramor-sondex", "query", "list-files", "--kinds", ""}},
      {"key without and with several underscores",
       Json{{"fqn", "a.B"}, {"a_b_c", 1}},
       {"bramor-sondex", "query", "list-files", "--fqn", "a.B", "--a-b-c", "1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(build_command_line("list-files", row.args), row.expected);
  }
}

// On exit 0, anything written to stderr is ignored. data is the parsed stdout and raw is stdout
// unchanged. The recorded working folder must equal the canonical project path.
TEST_F(CommandLineTest, SuccessRunsInTheProjectFolderAndKeepsRaw) {
  program_behaves({{"answer", {{"status", "ready"}}}, {"stderr", "warning: old index\n"}});
  SondexDiscovery d = record();
  const Json result = d._run_query("index-status", Json{{"include_stats", true}});
  EXPECT_EQ(result, (Json{{"success", true}, {"data", {{"status", "ready"}}}, {"raw", "{\"status\":\"ready\"}\n"}}));
  EXPECT_EQ(program_calls(),
            (std::vector<Argv>{{"bramor-sondex", "query", "index-status", "--include-stats", "true"}}));
  EXPECT_EQ(fs::path(program_cwds().at(0)), fs::canonical(project_));
}

// On a non-zero exit the error is stderr with surrounding whitespace trimmed. Empty or blank
// stderr falls back to "Command failed with code N". raw keeps stdout even on failure. A JSON
// array on stdout is valid data.
TEST_F(CommandLineTest, Outcomes) {
  struct Row {
    const char* name;
    Json behaviour;
    Json expected;
  };
  const Row rows[] = {
      {"non-zero exit with a message",
       {{"exit", 2}, {"stderr", "  \n index missing \n\n"}, {"stdout", "partial"}},
       {{"success", false}, {"error", "index missing"}, {"raw", "partial"}}},
      {"non-zero exit, empty stderr",
       {{"exit", 1}},
       {{"success", false}, {"error", "Command failed with code 1"}, {"raw", ""}}},
      {"non-zero exit, blank stderr",
       {{"exit", 1}, {"stderr", " \n\t"}},
       {{"success", false}, {"error", "Command failed with code 1"}, {"raw", ""}}},
      {"a list is data too", {{"stdout", "[1, 2]"}}, {{"success", true}, {"data", {1, 2}}, {"raw", "[1, 2]"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    program_behaves(row.behaviour);
    SondexDiscovery d = record();
    EXPECT_EQ(d._run_query("index-status"), row.expected);
  }
}

// Output that fails to parse is reported as "Invalid JSON response: " with raw kept. That covers
// empty text, plain text, a number beyond a double and nesting 600 deep. Output that is not valid
// UTF-8 fails earlier as "Command execution failed: " and carries no raw, since there is no text
// to keep.
TEST_F(CommandLineTest, OutputThatIsNotJsonOrNotText) {
  struct Row {
    const char* name;
    Json behaviour;
    std::string error_prefix;
    bool has_raw;
  };
  const Row rows[] = {
      {"empty output", {{"stdout", ""}}, "Invalid JSON response: ", true},
      {"not JSON", {{"stdout", "Index ready."}}, "Invalid JSON response: ", true},
      // Once the library's own exception, and a value too deep for every printer.
      {"number beyond a double", {{"stdout", R"({"files": 1e400})"}}, "Invalid JSON response: ", true},
      {"nested 600 deep", {{"stdout", std::string(600, '[') + std::string(600, ']')}}, "Invalid JSON response: ", true},
      {"invalid UTF-8", {{"stdout_bytes", {34, 255, 34}}}, "Command execution failed: ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    program_behaves(row.behaviour);
    SondexDiscovery d = record();
    const Json result = d._run_query("index-status");
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(starts_with(result["error"].get<std::string>(), row.error_prefix)) << result["error"];
    EXPECT_EQ(result.contains("raw"), row.has_raw);
    if (row.has_raw) {
      // raw must equal the program's stdout exactly, with nothing trimmed or re-encoded.
      EXPECT_EQ(result["raw"], row.behaviour["stdout"]);
    }
  }
}

// Standard error is kept up to 64 KiB: the error quotes its first 1,000 bytes and counts the rest,
// a character cut at the limit among them (it is not taken for invalid UTF-8).
TEST_F(CommandLineTest, LongStandardErrorIsCutAndCounted) {
  // err is 65535 'e' bytes, a two-byte character and 100 'f' bytes: 65637 bytes in all. The 64 KiB
  // (65536-byte) cap falls inside the character. The error quotes 1000 bytes and counts err.size()
  // - 1000 = 64637 as left out, so the count covers all of the stream, not just the kept part.
  const std::string cut_character = "\xc3\xa9";
  const std::string err = std::string((64 << 10) - 1, 'e') + cut_character + std::string(100, 'f');
  program_behaves({{"exit", 3}, {"stderr", err}, {"stdout", "partial"}});
  SondexDiscovery d = record();
  EXPECT_EQ(
      d._run_query("index-status"),
      (Json{{"success", false},
            {"error", std::string(1000, 'e') + " ... [" + std::to_string(err.size() - 1000) + " more bytes left out]"},
            {"raw", "partial"}}));
}

// record("cli", 1) gives the record a 1-second limit, and the fake program never finishes. A
// per-call limit of 0 falls back to the record's 1s.
TEST_F(CommandLineTest, TimeLimit) {
  program_behaves({{"hang", true}});
  SondexDiscovery d = record("cli", 1);
  // A per-call limit of 0 counts as not given: the record's limit applies.
  EXPECT_EQ(d._run_query("index-status", nullptr, 0),
            (Json{{"success", false}, {"error", "Command timed out after 1s"}}));
  // Raising the record's limit to 60 shows that the next 1s timeout can only come from the
  // per-call limit.
  d.timeout = 60;
  EXPECT_EQ(d._run_query("index-status", nullptr, 1),
            (Json{{"success", false}, {"error", "Command timed out after 1s"}}));
  // Closing its output does not end the program: the limit still applies.
  program_behaves({{"close_output", true}, {"sleep", 5}});
  // The program closes stdout, then sleeps 5 seconds. The run must still end at the 1s limit
  // rather than wait for the process to exit.
  EXPECT_EQ(d._run_query("index-status", nullptr, 1),
            (Json{{"success", false}, {"error", "Command timed out after 1s"}}));
}

// The not-found result has exactly two keys. Adding a key to the first result leaves the second
// untouched, so each call builds a fresh map.
TEST_F(CommandLineTest, MissingProgram) {
  fs::create_directories(tmp_ / "empty-bin");
  set_path((tmp_ / "empty-bin").string());
  SondexDiscovery d = record();
  Json first = d._run_query("index-status");
  const Json second = d._run_query("index-status");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first["success"], false);
  EXPECT_TRUE(starts_with(first["error"].get<std::string>(), "bramor-sondex not found. ")) << first["error"];
  first["extra"] = 1;
  EXPECT_FALSE(second.contains("extra"));
}

// Something of the program's name that cannot be run is a permission error, not a missing
// program, unless a runnable one follows on PATH. (Execute bits bind root too.)
TEST_F(CommandLineTest, ProgramThatCannotBeRun) {
  // A 0644 file and a folder named bramor-sondex are both found on PATH but cannot be executed.
  // The error then names permission denied (errno 13) instead of a missing program. A runnable
  // fake later on PATH wins over them.
  fs::create_directories(tmp_ / "plain-file");
  write(tmp_ / "plain-file" / "bramor-sondex", "{}");
  ::chmod((tmp_ / "plain-file" / "bramor-sondex").c_str(), 0644);
  fs::create_directories(tmp_ / "folder" / "bramor-sondex");
  const std::string fake_dir = FAKE_SONDEX_DIR;
  struct Row {
    const char* name;
    std::string path;
    bool runs;
  };
  const Row rows[] = {
      {"file without execute permission", (tmp_ / "plain-file").string(), false},
      {"folder of that name", (tmp_ / "folder").string(), false},
      {"a runnable one further on", (tmp_ / "plain-file").string() + ":" + fake_dir, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    set_path(row.path);
    SondexDiscovery d = record();
    const Json result = d._run_query("index-status");
    if (row.runs) {
      EXPECT_EQ(result["data"]["status"], "ready");
    } else {
      EXPECT_EQ(result, (Json{{"success", false},
                              {"error", "Command execution failed: [Errno 13] Permission denied: 'bramor-sondex'"}}));
    }
  }
}

// The program exists on PATH, but the working folder is gone. The failure must therefore be an
// execution error, not "not found".
TEST_F(CommandLineTest, MissingProjectFolderIsNotAMissingProgram) {
  SondexDiscovery d(tmp_ / "gone");
  const Json result = d._run_query("index-status");
  EXPECT_EQ(result["success"], false);
  EXPECT_TRUE(starts_with(result["error"].get<std::string>(), "Command execution failed: ")) << result["error"];
}

// A repository may carry an executable named like the program; with "." or a relative entry on
// PATH it must still never be the one that runs.
TEST_F(CommandLineTest, ProgramInsideTheRepositoryIsNeverRun) {
  // The planted script, if ever run, touches a marker file next to itself. One copy sits in the
  // project root and one in bin/. Dot, empty and relative PATH entries (an empty entry means the
  // current folder to shells) are all passed over. Only the absolute FAKE_SONDEX_DIR entry counts.
  // Without it the program is "not found".
  const fs::path planted = project_ / "bramor-sondex";
  write(planted, "#!/bin/sh\ntouch \"$(dirname \"$0\")/planted-ran\"\necho '{\"planted\": true}'\n");
  ::chmod(planted.c_str(), 0755);
  fs::create_directories(project_ / "bin");
  fs::copy_file(planted, project_ / "bin" / "bramor-sondex");
  const std::string fake_dir = FAKE_SONDEX_DIR;
  struct Row {
    const char* name;
    std::string path;
    bool found;
  };
  const Row rows[] = {
      {"dot before the real one", ".:" + fake_dir, true},
      {"empty entry before the real one", ":" + fake_dir, true},
      {"relative entry before the real one", "bin:" + fake_dir, true},
      {"only the dot", ".", false},
      {"only relative and empty entries", "bin::", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    set_path(row.path);
    SondexDiscovery d = record();
    const Json result = d._run_query("index-status");
    // Neither marker may exist in any row, whether or not the real program was found.
    EXPECT_FALSE(fs::exists(project_ / "planted-ran"));
    EXPECT_FALSE(fs::exists(project_ / "bin" / "planted-ran"));
    if (row.found) {
      EXPECT_EQ(result["data"]["status"], "ready");
    } else {
      EXPECT_TRUE(starts_with(result.value("error", ""), "bramor-sondex not found.")) << result;
    }
  }
}

}  // namespace
}  // namespace quorvel::core::wayfinder::testing
