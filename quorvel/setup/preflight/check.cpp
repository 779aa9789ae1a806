#include "quorvel/setup/preflight/check.hpp"

#include <unistd.h>

#include <iostream>
#include <string>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/file_reader.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/console/console.hpp"
#include "quorvel/core/state/folders.hpp"
#include "quorvel/core/utils/utils.hpp"
#include "quorvel/setup/config/agents.hpp"
#include "quorvel/setup/preflight/discovery.hpp"
#include "quorvel/setup/preflight/status.hpp"
#include "quorvel/setup/preflight/text_form.hpp"

namespace quorvel::setup::preflight {
namespace fs = std::filesystem;
namespace {

bool has_key_containing(const Json& result, std::string_view word) {
  for (const auto& [key, value] : result.items()) {
    if (ascii_lower(key).find(word) != std::string::npos) return true;
  }
  return false;
}

// A name from the repository as the tree shows it: escaped as the KEY=value lines escape it (a
// cloned repository chooses its folder names, and git carries control characters in them), and
// for the markup, since a name may hold style words as well.
std::string shown_name(std::string_view name) { return console::escape(escape_line_safe(name)); }

// A value of the result map in a line after the tree, styling nothing.
std::string shown_value(const Json& value) { return console::escape(textual_form(value)); }

// The tree shows the tools, and of the result map only the branch, the feature folder's name
// and the documents' file names.
console::Tree build_tree(const Json& result, const std::optional<fs::path>& feature_dir) {
  console::Tree tree("[cyan]Tool Check[/cyan]");

  console::Tree& git = tree.add("Git");
  if (check_tool("git")) {
    git.add("[green][ok][/green] available");
    const std::string& branch = result["CURRENT_BRANCH"].get_ref<const std::string&>();
    if (!branch.empty()) git.add("[dim]branch: " + shown_name(branch) + "[/dim]");
  } else {
    git.add("[red][x][/red] not found");
  }

  console::Tree& agents = tree.add("AI Agents");
  for (const auto& [key, record] : config::AGENT_CONFIG().items()) {
    const auto name_it = record.find("name");
    if (name_it == record.end()) throw MissingKeyError("'name'");
    const std::string name = console::escape(py_str(*name_it));
    const auto cli_it = record.find("requires_cli");
    if (cli_it != record.end() && truthy(*cli_it)) {
      if (check_tool(key)) {
        agents.add("[green][ok][/green] " + name);
      } else {
        agents.add("[red][x][/red] " + name + " [dim](not found)[/dim]");
      }
    } else {
      agents.add("[yellow][-][/yellow] " + name + " [dim](IDE-based)[/dim]");
    }
  }

  if (feature_dir) {
    console::Tree& context = tree.add("Feature Context");
    context.add("[cyan]" + shown_name(feature_dir->filename().string()) + "[/cyan]");
    const auto docs = result.find("AVAILABLE_DOCS");
    if (docs != result.end() && docs->is_array()) {
      for (const Json& doc : *docs) context.add("[green][ok][/green] " + shown_name(py_str(doc.at("file"))));
    }
  }
  return tree;
}

void print_tree_and_verdict(console::Console& out, const Json& result, const std::optional<fs::path>& feature_dir,
                            bool has_error) {
  const console::Tree tree = build_tree(result, feature_dir);
  out.print(tree);
  out.print();

  const bool has_warning = has_key_containing(result, "warning");
  if (has_warning) {
    for (const auto& [key, value] : result.items()) {
      if (ascii_lower(key).find("warning") != std::string::npos) {
        out.print("[bold yellow]" + console::escape(key) + ":[/bold yellow] " + shown_value(value));
      }
    }
  }
  if (has_error) {
    for (const auto& [key, value] : result.items()) {
      if (ascii_lower(key).find("error") != std::string::npos) {
        out.print("[bold red]" + console::escape(key) + ":[/bold red] " + shown_value(value));
      }
    }
    if (const auto recovery = result.find("state_recovery"); recovery != result.end()) {
      out.print("[dim]Recovery: " + shown_value(*recovery) + "[/dim]");
    }
  } else if (has_warning) {
    out.print("[bold yellow]quorveladv is ready but has warnings.[/bold yellow]");
  } else {
    out.print("[bold green]quorveladv is ready to use![/bold green]");
  }
}

// The paths and the branch name the folders and the branch as their bytes are: an agent turns
// them back into file names, so a byte that is not UTF-8 keeps its own escape, not U+FFFD.
void print_json(std::ostream& out, const Json& result) { out << dump_json_keeping_bytes(result) << '\n' << std::flush; }

}  // namespace

std::pair<Json, bool> run_check(const CheckOptions& options) {
  return run_check(options, std::cout, console::wants_color(STDOUT_FILENO));
}

std::pair<Json, bool> run_check(const CheckOptions& options, std::ostream& out, bool color) {
  console::Console console(out, color);
  const fs::path repo_root = core::utils::find_repo_root();
  // The branch is asked of git once and serves both the folder lookup and the result.
  const std::string branch = get_current_branch();
  const std::optional<fs::path> feature_dir = find_feature_dir(repo_root, branch);

  Json result = {{"REPO_ROOT", path_text(repo_root)}, {"CURRENT_BRANCH", branch}, {"HAS_GIT", check_tool("git")}};
  result["constitution_established"] = core::state::check_constitution_complete(repo_root).first;

  if (!feature_dir) {
    result["error"] = "No feature directory found. Nothing to resume.";
  } else {
    // "003-user-auth" is feature 003, named user-auth; a name without a hyphen has no number.
    // Shown as written, unlike the digit rules of the branch lookup (discovery.cpp, exactly 3)
    // and of create-feature's next number (features/feature_creation.cpp, 3 to 6).
    const std::string name = feature_dir->filename().string();
    const std::size_t hyphen = name.find('-');
    result["FEATURE_DIR"] = path_text(*feature_dir);
    result["feature_name"] = hyphen == std::string::npos ? name : name.substr(hyphen + 1);
    result["feature_number"] = hyphen == std::string::npos ? std::string() : name.substr(0, hyphen);
    result["FEATURE_SPEC"] = path_text(*feature_dir / "spec.md");
    result["IMPL_PLAN"] = path_text(*feature_dir / "plan.md");
    result["TASKS"] = path_text(*feature_dir / "tasks.md");
    result["AVAILABLE_DOCS"] = get_available_docs(*feature_dir);
    Json summary = get_workflow_state(*feature_dir, repo_root);
    for (auto& [key, value] : summary.items()) result[key] = std::move(value);

    const fs::path tasks_file = *feature_dir / "tasks.md";
    if (options.require_tasks && !_exists(tasks_file)) {
      result["ERROR"] = "tasks.md not found but required";
      if (options.output_json) {
        print_json(out, result);
      } else {
        console.print("[red]Error:[/red] tasks.md not found in " + shown_name(path_text(*feature_dir)));
      }
      return {std::move(result), false};
    }
    if (options.include_tasks && _exists(tasks_file)) result["TASKS_CONTENT"] = read_text_file(tasks_file);
  }

  const bool has_error = has_key_containing(result, "error");
  if (options.output_json) {
    print_json(out, result);
  } else if (options.paths_only) {
    out << key_value_lines(result) << std::flush;
  } else {
    print_tree_and_verdict(console, result, feature_dir, has_error);
  }
  return {std::move(result), !has_error};
}

}  // namespace quorvel::setup::preflight
