// The styled console of the check command and the runner: prints text carrying square-bracket
// style tags ("[green]ok[/green]", "[bold yellow]..[/bold yellow]") and trees of labelled nodes.
// Only the known style words make a tag; any other bracketed text ("[ok]", "[PROJECT_NAME]")
// prints as it is, and "[[" prints one "[" that starts no tag. Tags become ANSI codes when colour
// is on, and are dropped otherwise; control characters in the text itself are escaped
// (escape_terminal), so only the tags make codes. A value placed into markup (a folder name, a
// branch, a state file's text) goes through escape() first: a name may hold style words too, and
// a line end that would start a line of its own.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::console {

// A node of a tree: a label (with style tags) and its children in the order they were added.
class Tree {
 public:
  explicit Tree(std::string label);
  // Adds a child and returns it; the reference stays valid as long as the tree lives.
  Tree& add(std::string label);
  const std::string& label() const noexcept { return label_; }
  const std::vector<std::unique_ptr<Tree>>& children() const noexcept { return children_; }

 private:
  std::string label_;
  std::vector<std::unique_ptr<Tree>> children_;
};

class Console {
 public:
  // Writes to standard output, in colour when wants_color(STDOUT_FILENO).
  Console();
  // Writes to `out`, in colour only when `color` is true (tests, other streams).
  Console(std::ostream& out, bool color);

  // One line of styled text.
  void print(std::string_view markup);
  // An empty line.
  void print();
  // The tree, one node per line, children below their parent with guide lines.
  void print(const Tree& tree);

  bool color() const noexcept { return color_; }

 private:
  std::ostream* out_;
  bool color_;
};

// True when the words between a tag's brackets are all known style words ("bold green").
bool is_style(std::string_view words);

// `text` as markup that render() shows as it is, on the line where the markup puts it, and that
// styles nothing: each "[" doubled, a line end written as \x0a.
std::string escape(std::string_view text);

// `markup` with its style tags turned into ANSI codes (`color`) or removed; no line end added.
std::string render(std::string_view markup, bool color);

// True when file descriptor `fd` is a terminal and the environment neither sets NO_COLOR nor
// TERM=dumb.
bool wants_color(int fd);

}  // namespace quorvel::console
