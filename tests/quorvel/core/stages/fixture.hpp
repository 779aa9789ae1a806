// A temporary git repository as the current folder, with helpers that write feature and wiki
// state files and a fake stage execution that records what the runner hands the executor.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/workflow/executor/executor.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::stages {

namespace fs = std::filesystem;
using workflow::executor::ExecutionContext;
using workflow::executor::StageResult;

struct StageCall {
  std::string stage_id;
  Json context;
};

class RepoTest : public ::testing::Test {
 public:
  explicit RepoTest(std::string_view branch = "main") : repo_(branch), cwd_(repo_.path()) { emit::reset_reports(); }
  ~RepoTest() override {
    workflow::executor::set_stage_fake_for_testing({});
    emit::reset_reports();
  }

  // Every stage the runner hands over from now on is recorded and gets `result`.
  void fake_stages(StageResult result) {
    workflow::executor::set_stage_fake_for_testing([this, result](std::string_view id, const ExecutionContext& c) {
      calls_.push_back({std::string(id), c.values()});
      return result;
    });
  }

  // specs/<name> with a fresh feature state (jira when given); returns the folder, relative.
  fs::path feature(const std::string& name, Json jira = nullptr) {
    const fs::path folder = fs::path("specs") / name;
    state::FeatureStateManager(folder).initialize(state::FeatureMetadata(name, "Feature " + name, jira));
    return folder;
  }
  // The feature state file of `folder` as JSON.
  static Json state_of(const fs::path& folder) {
    return parse_json_strict(read_file(folder / ".state" / "state.json"));
  }
  void write(const fs::path& relative, std::string_view text) { repo_.write(relative, text); }

  testing::TempRepo repo_;
  testing::ScopedCwd cwd_;
  std::vector<StageCall> calls_;
};

inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

}  // namespace quorvel::core::stages
