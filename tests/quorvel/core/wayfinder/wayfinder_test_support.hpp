// Shared fixtures of the discovery-layer tests: a fresh temporary folder per test, the fake
// bramor-sondex program first on PATH with its argv log, and a scripted fake daemon client.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::wayfinder::testing {

namespace fs = std::filesystem;

using ::quorvel::testing::ScopedEnv;

// One call the fake daemon client received.
struct DaemonCall {
  std::string tool;
  Json params;
};

// What the fake daemon client does; shared with the test after the record took the client.
struct FakeDaemon {
  std::vector<DaemonCall> calls;
  std::vector<fs::path> created_for;  // repository roots handed to the factory
  int probes = 0;
  // Answers a call or throws (DaemonClientError for the client's own errors).
  std::function<Json(const std::string& tool, const Json& params)> answer = [](const std::string&, const Json&) {
    return Json::object();
  };
  std::function<bool()> running = [] { return true; };
};

class FakeDaemonClient : public DaemonClient {
 public:
  explicit FakeDaemonClient(std::shared_ptr<FakeDaemon> daemon) : daemon_(std::move(daemon)) {}
  Json call_tool(const std::string& tool_name, const Json& params) override {
    daemon_->calls.push_back({tool_name, params});
    return daemon_->answer(tool_name, params);
  }
  bool is_daemon_running() override {
    ++daemon_->probes;
    return daemon_->running();
  }

 private:
  std::shared_ptr<FakeDaemon> daemon_;
};

inline DaemonClientFactory fake_factory(const std::shared_ptr<FakeDaemon>& daemon) {
  return [daemon](const fs::path& root) -> std::unique_ptr<DaemonClient> {
    daemon->created_for.push_back(root);
    return std::make_unique<FakeDaemonClient>(daemon);
  };
}

// A daemon that serves `items` page by page under `key`, as the index does.
inline std::function<Json(const std::string&, const Json&)> serve_list(const std::string& key, Json items) {
  return [key, items](const std::string&, const Json& params) {
    const std::size_t offset = params.value("offset", std::size_t{0});
    const std::size_t limit = params.value("limit", std::size_t{0});
    Json page = Json::array();
    for (std::size_t i = offset; i < items.size() && i < offset + limit; ++i) page.push_back(items[i]);
    return Json{{key, page}, {"total_count", items.size()}, {"has_more", offset + page.size() < items.size()}};
  };
}

inline Json numbered_items(std::size_t n) {
  Json items = Json::array();
  for (std::size_t i = 0; i < n; ++i) items.push_back(Json{{"path", "f" + std::to_string(i)}});
  return items;
}

// A fresh folder per test, the fake program first on PATH, its argv log and controls cleared.
class WayfinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = tmp_ / "project";
    fs::create_directories(project_);
    const char* old_path = std::getenv("PATH");
    path_env_.emplace("PATH", std::string(FAKE_SONDEX_DIR) + ":" + (old_path ? old_path : "/usr/bin:/bin"));
    log_env_.emplace("FAKE_SONDEX_ARGV_LOG", (tmp_ / "argv.log").string());
    index_env_.emplace("FAKE_SONDEX_INDEX", std::nullopt);
    behaviour_env_.emplace("FAKE_SONDEX_BEHAVIOUR", std::nullopt);
    script_env_.emplace("FAKE_SONDEX_SCRIPT", std::nullopt);
    daemon_ = std::make_shared<FakeDaemon>();
  }

  void TearDown() override {
    script_env_.reset();
    behaviour_env_.reset();
    index_env_.reset();
    log_env_.reset();
    path_env_.reset();
  }

  // Clears the program's argv log and gives a fresh fake daemon, for one more round of a table.
  void fresh_round() {
    fs::remove(tmp_ / "argv.log");
    daemon_ = std::make_shared<FakeDaemon>();
  }

  SondexDiscovery record(const std::string& mode = "cli", int timeout = DEFAULT_TIMEOUT) {
    return SondexDiscovery(project_,
                           {.timeout = timeout, .mode = mode, .daemon_client_factory = fake_factory(daemon_)});
  }

  // Every call of the fake program so far: each its argv (argv[0] first).
  std::vector<std::vector<std::string>> program_calls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(tmp_ / "argv.log");
    std::string line;
    while (std::getline(in, line)) calls.push_back(Json::parse(line)["argv"].get<std::vector<std::string>>());
    return calls;
  }
  std::vector<std::string> program_cwds() const {
    std::vector<std::string> cwds;
    std::ifstream in(tmp_ / "argv.log");
    std::string line;
    while (std::getline(in, line)) cwds.push_back(Json::parse(line)["cwd"].get<std::string>());
    return cwds;
  }

  // The program answers every call with this behaviour (see the fake program's header).
  void program_behaves(const Json& behaviour) { behaviour_env_.emplace("FAKE_SONDEX_BEHAVIOUR", behaviour.dump()); }
  // The program takes one behaviour per call, in order.
  void program_script(const Json& steps) {
    write(tmp_ / "script.json", steps.dump());
    script_env_.emplace("FAKE_SONDEX_SCRIPT", (tmp_ / "script.json").string());
  }
  // The program answers from this index (a map from daemon tool name to answer).
  void program_index(const Json& index) {
    write(tmp_ / "index.json", index.dump());
    index_env_.emplace("FAKE_SONDEX_INDEX", (tmp_ / "index.json").string());
  }
  void set_path(const std::string& value) { path_env_.emplace("PATH", value); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  ::quorvel::testing::TempDir temp_;
  fs::path tmp_ = temp_.path();
  fs::path project_;
  std::shared_ptr<FakeDaemon> daemon_;

 private:
  std::optional<ScopedEnv> path_env_, log_env_, index_env_, behaviour_env_, script_env_;
};

}  // namespace quorvel::core::wayfinder::testing
