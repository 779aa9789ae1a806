/*
 * Checks the console's markup handling from input text to printed output. render turns bracketed
 * style words into ANSI codes when colour is on and drops them when it is off, while any other
 * bracket stays text and control bytes become backslash escapes. escape wraps a value so that
 * render prints it unchanged between tags. A Console prints Tree nodes with box-drawing guides.
 * wants_color decides colour from whether the descriptor is a terminal and from NO_COLOR and TERM.
 */
#include "quorvel/console/console.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <sstream>

#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel::console {
namespace {

// One render case: the markup, the expected output with colour off, and the expected output with
// colour on.
struct RenderCase {
  const char* name;
  const char* markup;
  const char* plain;
  const char* colored;
};

// The colour column shows how codes are built: every style starts with a reset, so "[bold green]"
// gives ESC[0;1;32m. Closing an inner tag re-emits the whole outer style, as in "0;1" after
// "[/red]". A closing tag with no matching open, such as "[/]" or the "[/red]" after a doubled
// bracket, still emits a reset.
TEST(Render, StyleTagsOnlyForKnownWords) {
  const RenderCase cases[] = {
      {"no tags", "plain text", "plain text", "plain text"},
      {"colour", "[green]ok[/green]", "ok", "\x1b[0;32mok\x1b[0m"},
      {"combined words", "[bold green]ready[/bold green]!", "ready!", "\x1b[0;1;32mready\x1b[0m!"},
      {"marks inside a colour stay text", "[green][ok][/green] available", "[ok] available",
       "\x1b[0;32m[ok]\x1b[0m available"},
      {"placeholder stays text", "[PROJECT_NAME] and [x] and [-]", "[PROJECT_NAME] and [x] and [-]",
       "[PROJECT_NAME] and [x] and [-]"},
      {"unknown closing tag stays text", "a[/ok]b", "a[/ok]b", "a[/ok]b"},
      {"nested tags restore the outer style", "[bold]a[red]b[/red]c[/bold]", "abc",
       "\x1b[0;1ma\x1b[0;1;31mb\x1b[0;1mc\x1b[0m"},
      {"unclosed tag is reset at the end", "[dim]branch: x", "branch: x", "\x1b[0;2mbranch: x\x1b[0m"},
      {"a doubled bracket is one bracket and starts no tag", "[[red]x[/red]", "[red]x", "[red]x\x1b[0m"},
      {"unterminated bracket", "a [red b", "a [red b", "a [red b"},
      {"empty brackets", "[] [/]", "[] ", "[] \x1b[0m"},
      // Only the tags make codes: control characters of the text itself are escaped.
      {"controls in the text escaped", "[cyan]001-a\x1b]0;t\x07\r\x7f\u009b[/cyan]",
       "001-a\\x1b]0;t\\x07\\x0d\\x7f\\x9b", "\x1b[0;36m001-a\\x1b]0;t\\x07\\x0d\\x7f\\x9b\x1b[0m"},
      {"line end, tab, backslash and bytes that are not UTF-8", "a\tb\\c\nd\xff", "a\tb\\c\nd\\xff", "a\tb\\c\nd\\xff"},
  };
  // Each case is rendered twice, so the plain and coloured outputs are checked against the same
  // markup.
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.markup, false), c.plain);
    EXPECT_EQ(render(c.markup, true), c.colored);
  }
}

// A name placed between the tool's own tags shows as it is and styles nothing, whatever
// brackets it holds; the tags around it still work.
TEST(Render, EscapedValuesShowAsTheyAreBetweenTags) {
  // The values hold brackets, known style words, closing tags and a trailing backslash, which are
  // the inputs most likely to leak through as tags.
  for (const char* value : {"002-[red]x[/red]y[bold]", "a[", "[[red]", "x\\", "[/cyan]", "[", "plain"}) {
    SCOPED_TRACE(value);
    const std::string markup = "[cyan]" + escape(value) + "[/cyan] [dim]end[/dim]";
    // The plain result is exactly the value plus " end", so escape survives render byte for byte
    // and does not swallow the tags that follow it.
    EXPECT_EQ(render(markup, false), std::string(value) + " end");
    EXPECT_EQ(render(markup, true), "\x1b[0;36m" + std::string(value) + "\x1b[0m \x1b[0;2mend\x1b[0m");
  }
}

// add returns the new child, so calls chain to build a second level. The last child at a level
// gets "└──" and its descendants are indented with spaces instead of "│". print() with no argument
// writes an empty line.
TEST(Console, PrintsTreeWithGuides) {
  Tree tree("[cyan]Tool Check[/cyan]");
  Tree& git = tree.add("Git");
  git.add("[green][ok][/green] available");
  git.add("[dim]branch: main[/dim]");
  tree.add("AI Agents").add("[yellow][-][/yellow] Pad [dim](IDE-based)[/dim]");
  std::ostringstream out;
  Console console(out, false);
  console.print(tree);
  console.print();
  console.print("[bold green]done[/bold green]");
  EXPECT_EQ(out.str(),
            "Tool Check\n"
            "├── Git\n"
            "│   ├── [ok] available\n"
            "│   └── branch: main\n"
            "└── AI Agents\n"
            "    └── [-] Pad (IDE-based)\n"
            "\n"
            "done\n");
}

// openpty gives a descriptor that is a terminal, and a pipe end is not one. NO_COLOR turns colour
// off even when set to an empty string, TERM=dumb turns it off, and an unset TERM still allows it.
TEST(Console, ColourOnlyOnATerminalWithoutNoColorOrADumbTerm) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  testing::ScopedEnv term("TERM", "xterm-256color");
  {
    testing::ScopedEnv unset("NO_COLOR", std::nullopt);
    EXPECT_TRUE(wants_color(slave));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_FALSE(wants_color(pipe_fds[1]));
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  for (const char* value : {"1", ""}) {
    testing::ScopedEnv set("NO_COLOR", value);
    EXPECT_FALSE(wants_color(slave)) << "NO_COLOR='" << value << "'";
  }
  {
    testing::ScopedEnv unset("NO_COLOR", std::nullopt);
    testing::ScopedEnv dumb("TERM", "dumb");
    EXPECT_FALSE(wants_color(slave));
  }
  {
    testing::ScopedEnv unset("NO_COLOR", std::nullopt);
    testing::ScopedEnv no_term("TERM", std::nullopt);
    EXPECT_TRUE(wants_color(slave));
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace quorvel::console
