// The scan frame: the data-file writer, the path texts and the availability gate.
#include "quorvel/core/fathomer/frame.hpp"

#include <signal.h>
#include <sys/resource.h>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/path_text.hpp"
#include "testing/kit/error_text.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

using FrameTest = ScanTest;

TEST_F(FrameTest, WriteJsonBytes) {
  struct Row {
    const char* name;
    Json data;
    std::string bytes;
  };
  const Row rows[] = {
      {"empty map", Json::object(), "{}"},
      {"insertion order, nesting, empty containers",
       Json{{"zeta", 1}, {"alpha", Json::array({true, nullptr, "x"})}, {"m", Json::object()}, {"l", Json::array()}},
       "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null,\n    \"x\"\n  ],\n  \"m\": {},\n  \"l\": []\n}"},
      {"non-ASCII as escapes", Json{{"file", "caf\xc3\xa9.py"}, {"smile", "\xf0\x9f\x98\x80"}},
       "{\n  \"file\": \"caf\\u00e9.py\",\n  \"smile\": \"\\ud83d\\ude00\"\n}"},
      {"numbers", Json{{"i", -3}, {"f", 0.1}, {"g", 1.0}}, "{\n  \"i\": -3,\n  \"f\": 0.1,\n  \"g\": 1.0\n}"},
      {"control characters and quotes", Json{{"t", "a\"b\\c\n\x01"}}, "{\n  \"t\": \"a\\\"b\\\\c\\n\\u0001\"\n}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row writes to the same path, so each row also shows that the previous row's longer
    // content is gone rather than appended to.
    const fs::path path = tmp_ / "out.json";
    _write_json(row.data, path);
    EXPECT_EQ(read(path), row.bytes);
  }
}

TEST_F(FrameTest, WriteJsonCreatesFoldersAndReplacesTheWholeFile) {
  const fs::path path = tmp_ / "a" / "b" / "c" / "data.json";
  // The first write is far longer than the second; the final bytes equal only the short text, so
  // the file is replaced whole, with no tail of the old content left.
  _write_json(Json{{"long", std::string(5000, 'x')}}, path);
  _write_json(Json{{"k", 1}}, path);
  EXPECT_EQ(read(path), "{\n  \"k\": 1\n}");
  // Only data.json remains in the created folder, so neither write leaves a temporary file beside
  // it.
  EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"data.json"});
}

// A write that fails half-way (here: the file-size limit, as a full disk would) leaves the
// previous file whole and no temporary file behind.
TEST_F(FrameTest, FailedWriteKeepsThePreviousFile) {
  const fs::path path = tmp_ / "data.json";
  _write_json(Json{{"before", 1}}, path);

  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // SIGXFSZ is ignored so that crossing the size limit makes the write fail with an error the scan
  // turns into FileSystemError, instead of killing the test process; the old limit and handler are
  // kept to be restored.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // 4096 bytes is enough for nothing close to the 100000-character payload below, so the write
  // fails part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    _write_json(Json{{"after", std::string(100000, 'y')}}, path);
  } catch (const FileSystemError& e) {
    raised = true;
    EXPECT_NE(std::string(e.what()).find("data.json"), std::string::npos) << e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(raised);
  EXPECT_EQ(read(path), "{\n  \"before\": 1\n}");
  // Besides the base fixture's project folder, only data.json is there: the failed write left no
  // temporary file.
  EXPECT_EQ(names_in(tmp_), (std::set<std::string>{"data.json", "project"}));
}

// One row fails while making the parent folder (a file stands in the way), the other while putting
// the file in place of a folder; both errors must name the path.
TEST_F(FrameTest, WriteJsonErrorsNameThePath) {
  struct Row {
    const char* name;
    fs::path path;
  };
  write(tmp_ / "plain-file", "x");
  fs::create_directories(tmp_ / "folder.json");
  const Row rows[] = {
      {"parent is a file", tmp_ / "plain-file" / "sub" / "data.json"},
      {"target is a folder", tmp_ / "folder.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string what =
        ::quorvel::testing::error_text<FileSystemError>([&] { _write_json(Json::object(), row.path); });
    // The whole absolute tmp_ prefix must appear, so the message carries the full path given and
    // not just a file name.
    EXPECT_NE(what.find(tmp_.string()), std::string::npos) << what;
  }
  // Nothing was left behind beside the folder that stood in the way.
  EXPECT_TRUE(fs::is_empty(tmp_ / "folder.json"));
  EXPECT_EQ(names_in(tmp_), (std::set<std::string>{"folder.json", "plain-file", "project"}));
}

// path_text drops "." segments, repeated and trailing slashes, keeps ".." and a leading "/", and
// an empty or "." folder gives the bare name: "out//sub/./" with "x.json" gives "out/sub/x.json".
TEST_F(FrameTest, OutputTextIsTheNormalForm) {
  struct Row {
    const char* data_dir;
    const char* text;
  };
  const Row rows[] = {
      {"./out/", "out/x.json"},
      {".", "x.json"},
      {"", "x.json"},
      {"out//sub/./", "out/sub/x.json"},
      {"../data", "../data/x.json"},
      {"/abs//dir/", "/abs/dir/x.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data_dir);
    EXPECT_EQ(quorvel::path_text(fs::path(row.data_dir) / "x.json"), row.text);
  }
}

// take_list yields data[key] only when success is true, data is a map and the value is a list;
// every other shape reads as an empty list, even a failed answer that does carry a list.
TEST_F(FrameTest, QueryAnswersOfAnotherTypeReadAsAbsent) {
  struct Row {
    const char* name;
    Json result;
    Json list;
  };
  const Json items = Json::array({1, 2});
  const Row rows[] = {
      {"list", Json{{"success", true}, {"data", {{"files", items}}}}, items},
      {"failed", Json{{"success", false}, {"error", "x"}, {"data", {{"files", items}}}}, Json::array()},
      {"missing key", Json{{"success", true}, {"data", Json::object()}}, Json::array()},
      {"text in place of a list", Json{{"success", true}, {"data", {{"files", "a,b"}}}}, Json::array()},
      {"map in place of a list", Json{{"success", true}, {"data", {{"files", {{"a", 1}}}}}}, Json::array()},
      {"data is a number", Json{{"success", true}, {"data", 7}}, Json::array()},
      {"result is a list", Json::array({true}), Json::array()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A mutable copy, since take_list takes the result by non-const reference.
    Json result = row.result;
    EXPECT_EQ(take_list(result, "files"), row.list);
  }
}

// Every scan that follows the frame answers the same when the index cannot be used, and
// touches nothing on disk.
TEST_F(FrameTest, GateWritesNothing) {
  struct Row {
    const char* name;
    Json status;
    bool program_on_path;
  };
  // Each row is one way the index is unusable: no program found, still indexing, ready with zero
  // files, or a file count that is not a number.
  const Row rows[] = {
      {"no program", ready(), false},
      {"still indexing", Json{{"status", "indexing"}, {"files_indexed", 10}}, true},
      {"ready without files", Json{{"status", "ready"}, {"files_indexed", 0}}, true},
      {"status of another type", Json{{"status", "ready"}, {"files_indexed", "many"}}, true},
  };
  using ScanFunction = Json (*)(const fs::path&, const fs::path&, const SondexMode&, const DaemonClientFactory&);
  const std::pair<const char*, ScanFunction> scans[] = {
      {"category_scan", category_scan},
      {"category_patterns_scan", category_patterns_scan},
      {"config_scan", config_scan},
      {"run_test_scan", run_test_scan},
      {"quality_scan", quality_scan},
  };
  for (const Row& row : rows) {
    for (const auto& [scan_name, scan] : scans) {
      SCOPED_TRACE(std::string(row.name) + " / " + scan_name);
      index(row.status, Json{{"search_symbols", Json::array({symbol("UserService", "a.UserService", "a.java")})}});
      // Pointing PATH at a folder that does not exist hides the fake program for this round only.
      if (!row.program_on_path) set_path("/nonexistent");
      const Json answer = scan(project_, data_ / "nested", "cli", {});
      // Every scan gives the same two-key failure answer, with "success" as its first key.
      EXPECT_EQ(answer, (Json{{"success", false}, {"error", "bramor-sondex not available or index not ready"}}));
      EXPECT_EQ(answer.begin().key(), "success");
      // The scan was given data_/nested, yet not even data_ is created when the gate refuses.
      EXPECT_FALSE(fs::exists(data_));
      // PATH is restored with the fake program first, so the next round finds it again.
      set_path(std::string(FAKE_SONDEX_DIR) + ":/usr/bin:/bin");
    }
  }
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing
