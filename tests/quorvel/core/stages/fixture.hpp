// A temporary git repository as the current folder, with helpers that write feature and wiki
// state files and a fake stage execution that records what the runner hands the executor.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/emit/emit.hpp"
#include "quorvel/core/executor/executor.hpp"
#include "quorvel/core/prompts/prompts.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "quorvel/core/state/feature_state_manager.hpp"
#include "quorvel/core/workflow/registry/registry.hpp"
#include "testing/kit/keys_of.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::core::stages {

namespace fs = std::filesystem;
using executor::ExecutionContext;
using executor::StageResult;

struct StageCall {
  std::string stage_id;
  Json context;
};

using StageFake = std::function<StageResult(std::string_view stage_id, const ExecutionContext& context)>;

// The real executor of a table, but for the stage run, which `fake` does.
class FakeStageExecutor : public executor::StateMachineExecutor {
 public:
  FakeStageExecutor(const workflow::definitions::WorkflowConfig& table, emit::Reporter& reporter,
                    const clock::Clock& now, StageFake fake)
      : StateMachineExecutor(table, reporter, now), fake_(std::move(fake)) {}
  StageResult execute_stage(std::string_view stage_id, const ExecutionContext& context) const override {
    return fake_(stage_id, context);
  }

 private:
  StageFake fake_;
};

class RepoTest : public ::testing::Test {
 public:
  explicit RepoTest(std::string_view branch = "main") : repo_(branch), cwd_(repo_.path()) {}

  // Every stage the runner hands over from now on is recorded and gets `result`.
  void fake_stages(StageResult result) {
    fake_ = [this, result](std::string_view id, const ExecutionContext& c) {
      calls_.push_back({std::string(id), c.values()});
      return result;
    };
  }

  // The seams of a run: this test's reporter, stage order and (once faked) stage runs.
  Seams seams() {
    Seams seams{.reporter = &reporter_, .stage_order = stage_order_, .now = now_, .call_again = call_again_};
    if (fake_) {
      seams.create_executor = [this](std::string_view command, emit::Reporter& reporter,
                                     const clock::Clock& now) -> std::unique_ptr<executor::StateMachineExecutor> {
        const auto* table = workflow::registry::find_workflow(command);
        if (table == nullptr) return nullptr;
        return std::make_unique<FakeStageExecutor>(*table, reporter, now, fake_);
      };
    }
    return seams;
  }

  // Runs the command through the runner; returns what it printed on its output, and keeps what
  // it printed on its error stream in err_.
  std::string run_staged_captured(std::string_view command, std::optional<std::int64_t> stage,
                                  std::optional<std::string> feature_dir, std::optional<Json> context) {
    out_.str("");
    err_stream_.str("");
    const Seams s = seams();
    const auto read_streams = [this] {
      err_ = err_stream_.str();
      return out_.str();
    };
    try {
      outcome_ = run_staged(s, command, stage, std::nullopt, feature_dir, context);
    } catch (...) {
      read_streams();
      throw;
    }
    return read_streams();
  }

  // Forgets what the reporter was told.
  void reset_reports() { reporter_ = emit::Reporter(out_, err_stream_, false); }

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
  StageFake fake_;
  prompts::StageOrder stage_order_;
  clock::Clock now_;
  std::optional<executor::CallAgain> call_again_;
  std::ostringstream out_;
  std::ostringstream err_stream_;
  emit::Reporter reporter_{out_, err_stream_, false};
  RunOutcome outcome_;
  std::string err_;
};

using quorvel::testing::keys_of;

}  // namespace quorvel::core::stages
