#include "app/cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "app/commands/command.hpp"
#include "app/output.hpp"
#include "app/terminate.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/termination.hpp"
#include "quorvel/base/text.hpp"

namespace vuzadureda {
namespace {

int run_command(int argc, char** argv) {
  CLI::App app{"vuzadureda: leads an AI coding agent through staged, prompt-driven workflows on a git repository.",
               "vuzadureda"};
  app.set_version_flag("--version", std::string("vuzadureda ") + VUZ_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  app.fallthrough(false);
  app.footer("Run 'vuzadureda COMMAND --help' for the options of one command.");
  // Parse errors quote the words given; escape sequences among them must not reach the terminal.
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    const std::string what = e.what();
    return quorvel::escape_line_safe(what) + CLI::FailureMessage::simple(failed, e).substr(what.size());
  });

  Handler chosen;
  for (const Command& command : command_table()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
    Handler handler = command.configure(*sub, command.name);
    sub->callback([&chosen, handler, name = command.name] {
      chosen = handler;
      note_running_command(name);
    });
  }

  // The top level takes no option with a value, so its first other word names the command; an
  // unknown one would otherwise only be told as "A subcommand is required".
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (!word.empty() && word.front() == '-') continue;
    const auto& table = command_table();
    if (std::none_of(table.begin(), table.end(), [&](const Command& c) { return c.name == word; })) {
      std::cerr << "Unknown command: '" << quorvel::escape_line_safe(word)
                << "'. Run 'vuzadureda --help' to see the commands.\n";
      return 2;
    }
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  if (!chosen) return 2;
  try {
    return chosen();
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    print_recovery(Failure::error);
    return 1;
  } catch (const std::exception& e) {
    // An error text quotes names from the repository, git's answers and state values: each stays
    // on this line.
    std::cerr << "Error: " << quorvel::escape_terminal_line(quorvel::user_message(e)) << "\n";
    print_recovery(Failure::error);
    return 1;
  }
}

}  // namespace

int run(int argc, char** argv) {
  claim_standard_descriptors();
  install_terminate_handler();
  quorvel::termination::install_handlers();
  // Under a file-size limit, a write past it then fails with EFBIG, which the file writers report
  // and clean up after, instead of the signal ending the process between a temporary file and
  // its rename. Children start with every signal at its default.
  ::signal(SIGXFSZ, SIG_IGN);
  CheckedStandardOutput output;
  return output.finish(run_command(argc, argv));
}

}  // namespace vuzadureda
