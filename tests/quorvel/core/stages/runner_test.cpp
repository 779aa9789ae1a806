// The staged-command runner, driven in a temporary git repository with a recording executor:
// the execution context, the progress records, every error row, the deepwiki completion report
// and the errors that pass to the caller.
#include <gtest/gtest.h>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/core/stages/stages.hpp"
#include "quorvel/core/state/wiki_state_manager.hpp"
#include "testing/kit/error_text.hpp"
#include "tests/quorvel/core/stages/fixture.hpp"

namespace quorvel::core::stages {
namespace {

using emit::ErrorReport;

// Every run goes through the fixture's captured runner. Stages are faked only in tests that call
// fake_stages, so calls_ shows what the executor was handed.
class Runner : public RepoTest {
 protected:
  // Runs the command with stdout and stderr captured; returns stdout.
  std::string run(std::string_view command, std::optional<std::int64_t> stage = std::nullopt,
                  std::optional<std::string> feature_dir = std::nullopt, std::optional<Json> context = std::nullopt) {
    return run_staged_captured(command, stage, feature_dir, context);
  }

  // The ASSERT returns early when nothing was reported, so the later checks never dereference an
  // empty optional. Besides the three texts, it requires exactly one report and the outcome's
  // error flag.
  void expect_error(const ErrorReport& expected) {
    ASSERT_TRUE(reporter_.last_error().has_value()) << "no error reported";
    EXPECT_EQ(reporter_.last_error()->type, expected.type);
    EXPECT_EQ(reporter_.last_error()->message, expected.message);
    EXPECT_EQ(reporter_.last_error()->recovery_cmd, expected.recovery_cmd);
    EXPECT_EQ(reporter_.error_count(), 1);
    EXPECT_TRUE(outcome_.error_reported);
  }
};

// The runner's fixed keys come first, from command to SONDEX_MODE, followed by the caller's extra
// keys in the order given. Caller values replace the fixed ones: jira "CLI-2" wins over the jira
// stored in the feature state, and the caller's date wins too. The folder argument "001-login"
// arrives resolved as "specs/001-login".
TEST_F(Runner, BuildsTheExecutionContextInItsOrder) {
  fake_stages({.success = true, .is_terminal = false});
  const fs::path folder = feature("001-login", "PROJ-1");
  const Json context = {{"jira", "CLI-2"}, {"date", "2020-01-01"}, {"extra", 5}, {"scope", ""}};
  run("plan", 2, "001-login", context);
  // One call for stage 2 of plan, whose id is 02-setup.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].stage_id, "02-setup");
  const Json& c = calls_[0].context;
  EXPECT_EQ(keys_of(c), (std::vector<std::string>{"command", "stage_num", "total_stages", "feature_dir", "feature",
                                                  "jira", "scope", "folder_exists", "state_exists", "feature_name",
                                                  "feature_description", "SONDEX_MODE", "date", "extra"}));
  EXPECT_EQ(c["command"], "plan");
  EXPECT_EQ(c["stage_num"], 2);
  EXPECT_EQ(c["total_stages"], 4);
  EXPECT_EQ(c["feature_dir"], "specs/001-login");
  // No --feature was given, so "feature" is an empty string, while feature_name comes from the
  // folder.
  EXPECT_EQ(c["feature"], "");
  EXPECT_EQ(c["jira"], "CLI-2");
  EXPECT_EQ(c["scope"], "") << "a given empty scope passes unchanged";
  EXPECT_EQ(c["folder_exists"], true);
  EXPECT_EQ(c["state_exists"], true);
  EXPECT_EQ(c["date"], "2020-01-01") << "the caller's value wins";
  EXPECT_EQ(c["feature_name"], "001-login");

  // An explicit null scope stays null, while a missing scope key is filled with "A".
  run("plan", 1, "001-login", Json{{"scope", nullptr}});
  EXPECT_EQ(calls_.back().context["scope"], nullptr);
  run("plan", 1, "001-login");
  EXPECT_EQ(calls_.back().context["scope"], "A") << "only an absent key gives A";
}

// Progress is written before the stage runs and marked completed only when the result is both
// successful and terminal; any other combination leaves the record in progress. Every row also
// gets a started time as a string.
TEST_F(Runner, RecordsProgressOnlyInAStateFileThatExisted) {
  struct Row {
    const char* name;
    std::int64_t stage;
    StageResult result;
    const char* status;
    const char* current_stage;
  };
  const Row rows[] = {
      {"non-terminal success stays in progress", 2, {true, false}, "in_progress", "02-setup"},
      {"terminal success completes", 4, {true, true}, "completed", "04-design"},
      {"failed terminal stage keeps the in-progress record", 4, {false, true}, "in_progress", "04-design"},
      {"terminal result without success is not completed", 4, {false, false}, "in_progress", "04-design"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a freshly initialized feature, so the statuses of earlier rows cannot
    // carry over.
    fs::remove_all(repo_.path() / "specs");
    const fs::path folder = feature("001-login");
    fake_stages(row.result);
    run("plan", row.stage, "001-login");
    const Json plan = state_of(folder)["plan"];
    EXPECT_EQ(plan["status"], row.status);
    EXPECT_EQ(plan["current_stage"], row.current_stage);
    EXPECT_TRUE(plan["started"].is_string());
  }

  // A folder without a state file: nothing recorded, not even once the stage made the file.
  fs::remove_all(repo_.path() / "specs");
  // A folder with no state file lets the runner run the stage while recording nothing.
  repo_.mkdir("specs/002-new");
  // This fake creates the state file during the stage and reports a terminal success. The record
  // is still pending afterwards, because the runner decided before the stage that there was no
  // file to record in and does not look again.
  fake_ = [&](std::string_view, const ExecutionContext& c) {
    calls_.push_back({"", c.values()});
    feature("002-new");
    return StageResult{true, true};
  };
  run("plan", 4, "002-new");
  EXPECT_EQ(calls_.back().context["folder_exists"], true);
  EXPECT_EQ(calls_.back().context["state_exists"], false);
  EXPECT_EQ(state_of("specs/002-new")["plan"]["status"], "pending");
}

// A completed plan run without --stage runs its last stage, 04-design, again and moves the record
// back to in progress. Completing it once more keeps the completed time of the first completion.
TEST_F(Runner, ACompletedPromptRunsItsLastStageAgainAndKeepsItsFirstCompletion) {
  fake_stages({true, true});
  const fs::path folder = feature("001-login");
  run("plan", 4, "001-login");
  const Json first = state_of(folder)["plan"]["completed"];
  fake_stages({true, false});
  run("plan", std::nullopt, "001-login");
  EXPECT_EQ(calls_.back().stage_id, "04-design");
  EXPECT_EQ(state_of(folder)["plan"]["status"], "in_progress");
  fake_stages({true, true});
  run("plan", std::nullopt, "001-login");
  EXPECT_EQ(state_of(folder)["plan"]["status"], "completed");
  EXPECT_EQ(state_of(folder)["plan"]["completed"], first);
}

// The front end names the call that runs a stage again after output that was lost once the stage
// started, and after an error only once a state file records it, where a plain call would skip it.
// That call runs the stage on the feature whose state records it.
TEST_F(Runner, TellsTheStageItStartsAndWhetherAStateFileRecordsIt) {
  // started collects the lines passed to stage_started. recorded is how many times stage_recorded
  // must receive the same last started line.
  struct Row {
    const char* name;
    std::function<void(Runner&)> setup;
    const char* command;
    std::optional<std::int64_t> stage;
    std::optional<std::string> feature_dir;
    Json context;
    std::vector<std::string> started;
    int recorded;
  };
  // On the branch of feature 001, whose specify is recorded at stage 2.
  const auto first_one_at_stage_2 = [](Runner& t) {
    // "-B" creates or resets the branch, so the row setup works whatever branch state the previous
    // row left.
    t.repo_.git({"checkout", "-q", "-B", "001-first-one"});
    t.feature("001-first-one");
    state::FeatureStateManager("specs/001-first-one").update_prompt("specify", "02-input-collection", "in_progress");
  };
  // An existing branch 001-add-logout means the new feature is not made, so nothing is recorded
  // even though the start line is still reported. Resuming on the branch of 001-first-one detects
  // stage 3; a different --feature text makes the line name the folder. A review with no folder
  // has no state file, and stage 0 never starts.
  const Row rows[] = {
      {"nothing is made where the branch exists",
       [](Runner& t) {
         // Creating the branch beforehand makes specify stage 3 for "Add logout" find its branch
         // name already taken.
         t.repo_.git({"branch", "001-add-logout"});
       },
       "specify",
       3,
       std::nullopt,
       Json{{"feature", "Add logout"}},
       {"vuzadureda specify --stage=3"},
       0},
      {"the stage that makes the feature records it in the new state",
       nullptr,
       "specify",
       3,
       std::nullopt,
       Json{{"feature", "Add login"}},
       {"vuzadureda specify --stage=3"},
       1},
      // With --stage and no folder, a call would take --feature of another name for a new feature.
      {"a stage resumed on the branch's feature names its folder",
       first_one_at_stage_2,
       "specify",
       std::nullopt,
       std::nullopt,
       Json{{"feature", "Second one"}},
       {"vuzadureda specify --stage=3 --feature-dir=001-first-one"},
       1},
      {"a stage resumed on the feature of that name keeps the call",
       first_one_at_stage_2,
       "specify",
       std::nullopt,
       std::nullopt,
       Json{{"feature", "First one"}},
       {"vuzadureda specify --stage=3"},
       1},
      {"the runner records it in the feature's state",
       [](Runner& t) { t.feature("001-login"); },
       "plan",
       2,
       "001-login",
       nullptr,
       {"vuzadureda plan --stage=2 --feature-dir=001-login"},
       1},
      {"no state file to record it in",
       nullptr,
       "review",
       1,
       std::nullopt,
       nullptr,
       {"vuzadureda review --stage=1"},
       0},
      {"a stage that is not valid never starts", nullptr, "plan", 0, "001-login", nullptr, {}, 0},
  };
  // Every row begins on main with no specs folder. It copies the fixture's seams and adds the two
  // callbacks that capture lines.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    repo_.git({"checkout", "-q", "main"});
    fs::remove_all(repo_.path() / "specs");
    if (row.setup) row.setup(*this);
    std::vector<std::string> started;
    std::vector<std::string> recorded;
    Seams seams = this->seams();
    seams.stage_started = [&](const std::string& line) { started.push_back(line); };
    seams.stage_recorded = [&](const std::string& line) { recorded.push_back(line); };
    // run_staged is called directly with these seams. A row may end in an exception only when it
    // expects nothing recorded.
    try {
      run_staged(seams, row.command, row.stage, std::nullopt, row.feature_dir,
                 row.context.is_null() ? std::nullopt : std::optional<Json>(row.context));
    } catch (const std::exception& e) {
      EXPECT_EQ(row.recorded, 0) << e.what();
    }
    // Rows that never start a stage expect an empty started list, and the recorded check then
    // compares against an empty line.
    EXPECT_EQ(started, row.started);
    // Inside git the feature a stage makes is found again by its branch: the line stays.
    EXPECT_EQ(recorded, std::vector<std::string>(static_cast<std::size_t>(row.recorded),
                                                 row.started.empty() ? "" : row.started.back()));
  }
}

// Each row must end in exactly one reported error with the row's three texts, with no stage run
// and the recovery command on stderr. Recovery commands always say --stage=1 and repeat
// --feature-dir or --wiki-dir when the call named one. A folder found by branch shows the
// "<feature-dir>" placeholder, and a path beginning with "-" gets "./" in the rm part only.
TEST_F(Runner, ReportsEachErrorRowAndDoesNothingMore) {
  struct Row {
    const char* name;
    std::function<void(Runner&)> setup;
    const char* command;
    std::optional<std::int64_t> stage;
    std::optional<std::string> feature_dir;
    Json context;
    ErrorReport expected;
  };
  // The branch lets the runner find specs/001-login, whose state file holds only "{", so reading
  // it fails.
  const auto corrupt_feature = [](Runner& t) {
    t.repo_.git({"checkout", "-q", "-B", "001-login"});
    t.write("specs/001-login/.state/state.json", "{");
  };
  const Row rows[] = {
      {"1 unknown workflow",
       nullptr,
       "nope",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"Unknown workflow", "No workflow configuration found for command: nope", "vuzadureda --help"}},
      {"2 no fragments",
       [](Runner& t) {
         // Only plan loses its fragments; any other command still gets the real stage order.
         t.stage_order_ = [](std::string_view c) {
           return c == "plan" ? std::vector<std::string>{} : prompts::get_stage_order(c);
         };
       },
       "plan",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"No fragments found", "No prompt fragments found for command: plan", "vuzadureda plan --stage=1"}},
      // The call as the front end parsed it: its options, in the order given, and the row's stage.
      {"2 no fragments, the call's options",
       [](Runner& t) {
         t.stage_order_ = [](std::string_view) { return std::vector<std::string>{}; };
         // The call's options are repeated in the order given, with "A 1" quoted as 'A 1' and
         // --stage=1 placed first.
         t.call_again_ = executor::CallAgain("plan").option("--jira", "A 1").option("--feature-dir", "001-login");
       },
       "plan",
       std::nullopt,
       "001-login",
       Json{{"jira", "A 1"}},
       {"No fragments found", "No prompt fragments found for command: plan",
        "vuzadureda plan --stage=1 --jira='A 1' --feature-dir=001-login"}},
      {"3 no feature branch",
       nullptr,
       "plan",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"No feature branch detected",
        "You must be on a feature branch to run this command. The current branch does not match any feature "
        "directory in specs/.",
        "vuzadureda create-feature 'your feature'  OR  git checkout <feature-branch>"}},
      {"4 corrupt wiki, default folder",
       [](Runner& t) { t.write("wiki/state.json", "{"); },
       "deepwiki",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"Corrupted state file", "", "rm wiki/state.json && vuzadureda deepwiki --stage=1"}},
      // Named, the default folder stays named: without the option a symlinked one is refused.
      {"4 corrupt wiki, default folder named",
       [](Runner& t) { t.write("wiki/state.json", "{"); },
       "deepwiki",
       std::nullopt,
       std::nullopt,
       Json{{"wiki_dir", "wiki/"}},
       {"Corrupted state file", "", "rm wiki/state.json && vuzadureda deepwiki --stage=1 --wiki-dir=wiki/"}},
      {"4 corrupt wiki, another folder",
       [](Runner& t) { t.write("docs/w/state.json", "{"); },
       "deepwiki",
       std::nullopt,
       std::nullopt,
       Json{{"wiki_dir", "docs/w"}},
       {"Corrupted state file", "", "rm docs/w/state.json && vuzadureda deepwiki --stage=1 --wiki-dir=docs/w"}},
      {"4 corrupt wiki, a folder to quote",
       [](Runner& t) { t.write("my wiki/state.json", "{"); },
       "deepwiki",
       std::nullopt,
       std::nullopt,
       Json{{"wiki_dir", "my wiki"}},
       {"Corrupted state file", "", "rm 'my wiki/state.json' && vuzadureda deepwiki --stage=1 --wiki-dir='my wiki'"}},
      {"5 corrupt feature state, found by branch",
       corrupt_feature,
       "plan",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"Corrupted state file", "", "rm specs/<feature-dir>/.state/state.json && vuzadureda plan --stage=1"}},
      {"5 corrupt feature state, named",
       corrupt_feature,
       "tasks",
       std::nullopt,
       "001-login",
       nullptr,
       {"Corrupted state file", "",
        "rm specs/001-login/.state/state.json && vuzadureda tasks --stage=1 --feature-dir=001-login"}},
      {"5 corrupt feature state, a name to quote",
       [](Runner& t) { t.write("specs/my login/.state/state.json", "[1,"); },
       "plan",
       std::nullopt,
       "my login",
       nullptr,
       {"Corrupted state file", "",
        "rm 'specs/my login/.state/state.json' && vuzadureda plan --stage=1 --feature-dir='my login'"}},
      {"5 feature state nested 65,600 deep",
       [](Runner& t) {
         // The branch lets the runner find the folder, so the recovery command shows the
         // placeholder instead of a folder name.
         t.repo_.git({"checkout", "-q", "-B", "001-login"});
         // The brackets are balanced but 65,600 deep. The row expects this depth to be reported as
         // a corrupted state file, the same as a syntax error.
         t.write("specs/001-login/.state/state.json",
                 "{\"plan\": " + std::string(65'600, '[') + std::string(65'600, ']') + "}");
       },
       "plan",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"Corrupted state file", "", "rm specs/<feature-dir>/.state/state.json && vuzadureda plan --stage=1"}},
      {"5 feature state with a number beyond a double",
       [](Runner& t) {
         t.repo_.git({"checkout", "-q", "-B", "001-login"});
         // 1e400 is outside double range; the row expects it to be reported as a corrupted state
         // file.
         t.write("specs/001-login/.state/state.json", R"({"plan": {"iterations": 1e400}})");
       },
       "plan",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"Corrupted state file", "", "rm specs/<feature-dir>/.state/state.json && vuzadureda plan --stage=1"}},
      {"4 wiki state with a number beyond a double",
       [](Runner& t) { t.write("wiki/state.json", R"({"generation_stats": {"pages": -1e400}})"); },
       "deepwiki",
       std::nullopt,
       std::nullopt,
       nullptr,
       {"Corrupted state file", "", "rm wiki/state.json && vuzadureda deepwiki --stage=1"}},
      {"6 stage 0",
       nullptr,
       "review",
       0,
       std::nullopt,
       nullptr,
       {"Invalid stage", "Stage 0 is not valid. Command 'review' has 2 stages.", "vuzadureda review --stage=1"}},
      {"6 negative stage",
       nullptr,
       "generate-guidelines",
       -3,
       std::nullopt,
       nullptr,
       {"Invalid stage", "Stage -3 is not valid. Command 'generate-guidelines' has 4 stages.",
        "vuzadureda generate-guidelines --stage=1"}},
      {"6 stage past the end",
       nullptr,
       "deepwiki",
       8,
       std::nullopt,
       nullptr,
       {"Invalid stage", "Stage 8 is not valid. Command 'deepwiki' has 7 stages.", "vuzadureda deepwiki --stage=1"}},
      // A printed command runs on the folder the call named, and its rm removes the file the error
      // names, also where "specs/" is not taken as the start of a path under specs.
      {"6 stage 0, a feature named",
       nullptr,
       "plan",
       0,
       "002-second-one",
       nullptr,
       {"Invalid stage", "Stage 0 is not valid. Command 'plan' has 4 stages.",
        "vuzadureda plan --stage=1 --feature-dir=002-second-one"}},
      {"6 stage past the end, a wiki named",
       nullptr,
       "deepwiki",
       9,
       std::nullopt,
       Json{{"wiki_dir", "docs/wiki"}},
       {"Invalid stage", "Stage 9 is not valid. Command 'deepwiki' has 7 stages.",
        "vuzadureda deepwiki --stage=1 --wiki-dir=docs/wiki"}},
      {"5 corrupt feature state, named with specs/",
       [](Runner& t) { t.write("specs/specs/001-odd-one/.state/state.json", "{"); },
       "plan",
       std::nullopt,
       "specs/001-odd-one",
       nullptr,
       {"Corrupted state file", "",
        "rm specs/specs/001-odd-one/.state/state.json && vuzadureda plan --stage=1 --feature-dir=specs/001-odd-one"}},
      {"4 corrupt wiki, a folder that reads as an option",
       [](Runner& t) { t.write("-w/state.json", "{"); },
       "deepwiki",
       std::nullopt,
       std::nullopt,
       Json{{"wiki_dir", "-w"}},
       {"Corrupted state file", "", "rm ./-w/state.json && vuzadureda deepwiki --stage=1 --wiki-dir=-w"}},
      {"8 corrupt state with a stage",
       corrupt_feature,
       "plan",
       2,
       std::nullopt,
       nullptr,
       {"State file error", "", "vuzadureda create-feature 'your feature description'"}},
  };
  // Specs, wiki, branch and reports are reset before each row. Stages are faked so that any stage
  // that did run would show up in calls_.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(repo_.path() / "specs");
    fs::remove_all(repo_.path() / "wiki");
    repo_.git({"checkout", "-q", "main"});
    reset_reports();
    fake_stages({true, true});
    if (row.setup) row.setup(*this);
    run(row.command, row.stage, row.feature_dir,
        row.context.is_null() ? std::nullopt : std::optional<Json>(row.context));
    // The row's seam overrides are cleared after the run, so the next row uses the default stage
    // order and call.
    stage_order_ = nullptr;
    call_again_.reset();
    // An error row must stop before handing any stage to the executor.
    EXPECT_TRUE(calls_.empty()) << "a stage ran";
    ASSERT_TRUE(reporter_.last_error().has_value());
    ErrorReport expected = row.expected;
    // Messages that carry the JSON reader's text are checked by their fixed start.
    if (expected.message.empty()) {
      // For rows with no fixed message, the message must start with one of the two corrupted-state
      // prefixes or name state.json, as the "State file error" row does. It is then taken as
      // expected, so expect_error compares the type and recovery command.
      const std::string& got = reporter_.last_error()->message;
      EXPECT_TRUE(starts_with(got, "Wiki state file is corrupted: ") ||
                  starts_with(got, "Feature state file is corrupted: ") || got.find("state.json") != std::string::npos)
          << got;
      expected.message = got;
    }
    expect_error(expected);
    // The recovery command must also appear on the error stream, not only in the reporter's
    // record.
    EXPECT_NE(err_.find(expected.recovery_cmd), std::string::npos) << "errors go to stderr";
  }
}

// The executor's own recovery command repeats the call the runner hands it.
TEST_F(Runner, TheExecutorsOwnRecoveryRepeatsTheCall) {
  // The real plan executor, given an id it does not know, reports an error whose recovery command
  // defaults to stage 1 of its command.
  const auto executor = executor::create_executor("plan", reporter_, now_);
  ASSERT_NE(executor, nullptr);
  executor->execute_stage("nope", ExecutionContext({}));
  ASSERT_TRUE(reporter_.last_error().has_value());
  EXPECT_EQ(reporter_.last_error()->recovery_cmd, "vuzadureda plan --stage=1");

  // Once a call is set, its options follow --stage=1, and the folder with a space is quoted.
  executor->set_call_again(executor::CallAgain("plan").option("--feature-dir", "my login"));
  executor->execute_stage("nope", ExecutionContext({}));
  EXPECT_EQ(reporter_.last_error()->recovery_cmd, "vuzadureda plan --stage=1 --feature-dir='my login'");
}

// Without --stage the read happens during detection, and the message is "Feature state file is
// corrupted: " followed by the reader's text. With --stage=1 the same file gives a "State file
// error" naming state.json. Neither path rewrites the corrupt file.
TEST_F(Runner, CorruptStateMessagesCarryTheReadersText) {
  repo_.checkout("001-login");
  write("specs/001-login/.state/state.json", "{");
  run("plan");
  ASSERT_TRUE(reporter_.last_error());
  EXPECT_TRUE(starts_with(reporter_.last_error()->message, "Feature state file is corrupted: "))
      << reporter_.last_error()->message;
  reset_reports();
  run("plan", 1);
  ASSERT_TRUE(reporter_.last_error());
  EXPECT_EQ(reporter_.last_error()->type, "State file error");
  EXPECT_NE(reporter_.last_error()->message.find("state.json"), std::string::npos);
  EXPECT_EQ(read_file("specs/001-login/.state/state.json"), "{") << "the corrupt file is left as it was";
}

// A caller key that repeats one of the six fixed keys tested here throws DuplicateKeyError naming
// the key, instead of reporting it. Since the state file stays byte for byte the same, the context
// is built before any progress is written.
TEST_F(Runner, DuplicateKeysAndOversizedStatePassToTheCaller) {
  fake_stages({true, true});
  const fs::path folder = feature("001-login");
  const std::string before = read_file(folder / ".state" / "state.json");
  for (const char* key : {"command", "stage_num", "total_stages", "feature_dir", "folder_exists", "state_exists"}) {
    SCOPED_TRACE(key);
    const std::string what = quorvel::testing::error_text<DuplicateKeyError>([&] {
      run("plan", 1, "001-login", Json{{key, "x"}});
    });
    EXPECT_NE(what.find(std::string("'") + key + "'"), std::string::npos) << what;
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(read_file(folder / ".state" / "state.json"), before) << "nothing recorded";

  // One byte over the limit throws InvalidValueError both with and without --stage, and nothing
  // goes to the reporter.
  fs::resize_file(folder / ".state" / "state.json", constants::MAX_FILE_SIZE_BYTES + 1);
  for (std::optional<std::int64_t> stage : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
    const std::string what = quorvel::testing::error_text<InvalidValueError>([&] { run("plan", stage, "001-login"); });
    EXPECT_TRUE(starts_with(what, "File too large: ")) << what;
  }
  EXPECT_FALSE(reporter_.last_error().has_value());
}

TEST_F(Runner, RunsWithoutAFolderWhereTheCommandAllowsIt) {
  fake_stages({true, false});
  // Review needs no folder here: it runs 01-review with an empty feature_dir, and both existence
  // flags are false.
  run("review");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].stage_id, "01-review");
  EXPECT_EQ(calls_[0].context["feature_dir"], "");
  EXPECT_EQ(calls_[0].context["folder_exists"], false);
  EXPECT_EQ(calls_[0].context["state_exists"], false);

  // A standalone command takes the folder argument unresolved and starts at stage 1.
  run("analyze-project", std::nullopt, "some/dir", Json{{"project_path", "."}});
  EXPECT_EQ(calls_.back().stage_id, "01a-initialization");
  EXPECT_EQ(calls_.back().context["feature_dir"], "some/dir");
  EXPECT_EQ(calls_.back().context["project_path"], ".");
  EXPECT_EQ(calls_.back().context["state_exists"], false);

  // A folder argument resolves under specs of the current folder, not of the repository root.
  repo_.mkdir("sub/specs/001-a/.state");
  repo_.write("sub/specs/001-a/.state/state.json", "{}");
  {
    testing::ScopedCwd in_sub(repo_.path() / "sub");
    // Inside this block the current folder is sub, so "001-a" resolves to specs/001-a there. The
    // in-progress record is written to that nested file.
    run("plan", 1, "001-a");
  }
  EXPECT_EQ(calls_.back().context["feature_dir"], "specs/001-a");
  EXPECT_EQ(calls_.back().context["state_exists"], true);
  EXPECT_EQ(read_file(repo_.path() / "sub/specs/001-a/.state/state.json").find("in_progress") != std::string::npos,
            true);
}

// With all seven stages done, no stage runs and "DeepWiki Complete" is reported. The summary names
// the priority whenever one is given. Only no priority or p3 (in any case) counts as full and sets
// workflow_complete; P2 or an empty priority is partial and suggests a higher one. Whenever
// wiki_dir is given, even "wiki", the restart step repeats it, quoted where needed. The review
// step always names wiki/.
TEST_F(Runner, DeepwikiCompletionReport) {
  struct Row {
    const char* name;
    Json context;
    const char* summary;
    std::vector<std::string> steps;
    bool marked;
  };
  const std::string full_default = "Start new wiki: rm wiki/state.json && vuzadureda deepwiki";
  const std::string higher = "Run with higher priority to generate more docs (e.g., --priority=P3)";
  const Row rows[] = {
      {"full run",
       nullptr,
       "All stages have been completed.",
       {"Review generated documentation in wiki/", full_default},
       true},
      {"P2",
       Json{{"priority", "P2"}},
       "All (priority P2) stages have been completed.",
       {"Review generated documentation in wiki/", higher},
       false},
      {"p3 is a full run",
       Json{{"priority", "p3"}},
       "All (priority p3) stages have been completed.",
       {"Review generated documentation in wiki/", full_default},
       true},
      {"empty priority is partial",
       Json{{"priority", ""}},
       "All stages have been completed.",
       {"Review generated documentation in wiki/", higher},
       false},
      {"another folder",
       Json{{"wiki_dir", "docs/w"}},
       "All stages have been completed.",
       {"Review generated documentation in wiki/",
        "Start new wiki: rm docs/w/state.json && vuzadureda deepwiki --wiki-dir=docs/w"},
       true},
      {"a folder to quote",
       Json{{"wiki_dir", "my docs"}},
       "All stages have been completed.",
       {"Review generated documentation in wiki/",
        "Start new wiki: rm 'my docs/state.json' && vuzadureda deepwiki --wiki-dir='my docs'"},
       true},
      // Named, the default folder stays named: without the option a symlinked one is refused.
      {"the default folder named",
       Json{{"wiki_dir", "wiki"}},
       "All stages have been completed.",
       {"Review generated documentation in wiki/",
        "Start new wiki: rm wiki/state.json && vuzadureda deepwiki --wiki-dir=wiki"},
       true},
      {"a folder that reads as an option",
       Json{{"wiki_dir", "-w"}},
       "All stages have been completed.",
       {"Review generated documentation in wiki/",
        "Start new wiki: rm ./-w/state.json && vuzadureda deepwiki --wiki-dir=-w"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty dir means the row names its own folder; otherwise the default "wiki" is seeded.
    const std::string dir = row.context.is_object() && row.context.contains("wiki_dir") ? "" : "wiki";
    const std::string wiki = dir.empty() ? row.context["wiki_dir"].get<std::string>() : dir;
    fs::remove_all(repo_.path() / wiki);
    // The seeded state lists all seven stage ids as complete.
    write(wiki + "/state.json", R"({"stages_complete": ["01-check-sondex", "02-discover-structure", "03-overview",
                                     "04-components", "05-api-reference", "06-guides", "07-index"]})");
    reset_reports();
    fake_stages({true, true});
    const std::string out = run("deepwiki", std::nullopt, std::nullopt,
                                row.context.is_null() ? std::nullopt : std::optional<Json>(row.context));
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(reporter_.last_completion().has_value());
    EXPECT_EQ(reporter_.last_completion()->title, "DeepWiki Complete");
    EXPECT_EQ(reporter_.last_completion()->summary, row.summary);
    EXPECT_EQ(reporter_.last_completion()->next_steps, row.steps);
    EXPECT_NE(out.find("DeepWiki Complete"), std::string::npos);
    const Json saved = parse_json_strict(read_file(repo_.path() / wiki / "state.json"));
    // value() treats a missing flag as false, so partial rows pass whether the flag is absent or
    // false.
    EXPECT_EQ(saved.value("workflow_complete", false), row.marked);
  }

  // Once marked complete the report comes again and the completion time is replaced.
  fs::remove_all(repo_.path() / "wiki");
  // The state is already marked complete with an old completed time, and the clock seam is set one
  // hour ahead.
  write("wiki/state.json", R"({"workflow_complete": true, "completed": "2001-01-01T00:00:00"})");
  const clock::TimePoint later = std::chrono::system_clock::now() + std::chrono::hours(1);
  now_ = [later] { return later; };
  // The run reports completion again, and the completed time is replaced with the injected time.
  run("deepwiki");
  // The injected clock is cleared so the rest of the test does not use it.
  now_ = nullptr;
  EXPECT_EQ(state::WikiStateManager().load().completed, clock::iso_timestamp(later));
  EXPECT_EQ(reporter_.last_completion()->summary, "All stages have been completed.");
}

// With --stage=2 the state is not read, even though it says complete. 02-discover-structure runs
// and no completion is reported. state_exists reflects docs/w/state.json, folder_exists is false
// with no feature folder, and wiki_dir reaches the context unchanged.
TEST_F(Runner, DeepwikiWithAStageReadsNoStateButTellsWhetherItExists) {
  fake_stages({true, false});
  write("docs/w/state.json", R"({"workflow_complete": true})");
  run("deepwiki", 2, std::nullopt, Json{{"wiki_dir", "docs/w"}});
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].stage_id, "02-discover-structure");
  EXPECT_EQ(calls_[0].context["state_exists"], true);
  EXPECT_EQ(calls_[0].context["folder_exists"], false);
  EXPECT_EQ(calls_[0].context["wiki_dir"], "docs/w");
  EXPECT_FALSE(reporter_.last_completion().has_value());
}

}  // namespace
}  // namespace quorvel::core::stages
