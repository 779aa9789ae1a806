/*
 * Turns bracket-tagged markup into terminal text. render scans for '[' and treats a bracket as a
 * tag only when is_style accepts all its words. It keeps a stack of open tag words, and on each
 * tag sgr rewrites the full style from a reset. Text between tags always passes through
 * escape_terminal, so only tags make escape sequences. Trees print depth first, with each label
 * rendered on its own.
 */
#include "quorvel/console/console.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <ostream>

#include "quorvel/base/text.hpp"

namespace quorvel::console {
namespace {

// A style word and its ANSI SGR parameter, joined with ';' after the leading reset in sgr.
struct StyleWord {
  std::string_view word;
  std::string_view code;
};

constexpr StyleWord STYLE_WORDS[] = {
    {"bold", "1"},           {"dim", "2"},           {"italic", "3"},
    {"underline", "4"},      {"black", "30"},        {"red", "31"},
    {"green", "32"},         {"yellow", "33"},       {"blue", "34"},
    {"magenta", "35"},       {"cyan", "36"},         {"white", "37"},
    {"bright_black", "90"},  {"bright_red", "91"},   {"bright_green", "92"},
    {"bright_yellow", "93"}, {"bright_blue", "94"},  {"bright_magenta", "95"},
    {"bright_cyan", "96"},   {"bright_white", "97"},
};

const StyleWord* find_word(std::string_view word) {
  for (const StyleWord& w : STYLE_WORDS) {
    if (w.word == word) return &w;
  }
  return nullptr;
}

// Calls `each` on every run of non-space characters, so 'bold  red' gives 'bold' and 'red'. Stops
// at the first false, and also returns false when there is no word, so an empty tag is never a
// style.
template <typename F>
bool for_each_word(std::string_view words, F&& each) {
  bool any = false;
  std::size_t i = 0;
  while (i < words.size()) {
    while (i < words.size() && words[i] == ' ') ++i;
    std::size_t j = i;
    while (j < words.size() && words[j] != ' ') ++j;
    if (j > i) {
      if (!each(words.substr(i, j - i))) return false;
      any = true;
    }
    i = j;
  }
  return any;
}

// The escape sequence that turns on every style still open, after a reset.
std::string sgr(const std::vector<std::string_view>& open) {
  // Starting from 0 clears all styles, then each open tag's codes are reapplied in order: with
  // '[bold]' and '[red]' open this gives ESC[0;1;31m. find_word is never null here, because only
  // words that passed is_style are pushed.
  std::string seq = "\x1b[0";
  for (std::string_view words : open) {
    for_each_word(words, [&](std::string_view w) {
      seq += ';';
      seq += find_word(w)->code;
      return true;
    });
  }
  return seq + "m";
}

void print_children(std::ostream& out, const Tree& node, const std::string& prefix, bool color) {
  const auto& children = node.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    const bool last = i + 1 == children.size();
    out << prefix << (last ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ") << render(children[i]->label(), color)
        << '\n';
    // A last child's subtree gets blank indentation, the others a vertical bar, so a guide line
    // runs on only while later siblings follow.
    print_children(out, *children[i], prefix + (last ? "    " : "\u2502   "), color);
  }
}

}  // namespace

Tree::Tree(std::string label) : label_(std::move(label)) {}

Tree& Tree::add(std::string label) {
  // Children are held by unique_ptr, so growing the vector moves pointers and the returned
  // reference stays valid.
  children_.push_back(std::make_unique<Tree>(std::move(label)));
  return *children_.back();
}

bool is_style(std::string_view words) {
  return for_each_word(words, [](std::string_view w) { return find_word(w) != nullptr; });
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\x0a";  // as escape_terminal_line writes it; render keeps the backslash
      continue;
    }
    // Doubling '[' makes render print one '[' and start no tag: 'a[red]' becomes 'a[[red]' and
    // renders as 'a[red]'.
    if (c == '[') out += '[';
    out += c;
  }
  return out;
}

std::string render(std::string_view markup, bool color) {
  std::string out;
  std::vector<std::string_view> open;
  bool styled = false;
  std::size_t i = 0;
  while (i < markup.size()) {
    const std::size_t bracket = markup.find('[', i);
    if (bracket == std::string_view::npos) {
      out += escape_terminal(markup.substr(i));
      break;
    }
    out += escape_terminal(markup.substr(i, bracket - i));
    if (bracket + 1 < markup.size() && markup[bracket + 1] == '[') {
      out += '[';  // escaped: never a tag
      i = bracket + 2;
      continue;
    }
    const std::size_t close = markup.find(']', bracket + 1);
    const std::string_view inner =
        close == std::string_view::npos ? std::string_view{} : markup.substr(bracket + 1, close - bracket - 1);
    const bool closing = !inner.empty() && inner.front() == '/';
    const std::string_view words = closing ? inner.substr(1) : inner;
    // Empty brackets, unknown words and a '[' with no ']' are text, and '[/]' is the only closing
    // tag without words. For '[ok]' this writes '[' and resumes at 'o', so 'ok]' goes out through
    // escape_terminal.
    if (close == std::string_view::npos || !(closing ? (words.empty() || is_style(words)) : is_style(words))) {
      out += '[';  // plain text; a tag may still start right after it
      i = bracket + 1;
      continue;
    }
    if (closing) {
      // "[/]" closes the latest tag; "[/red]" the latest "[red]".
      auto it = open.end();
      while (it != open.begin()) {
        --it;
        if (words.empty() || *it == words) {
          open.erase(it);
          break;
        }
      }
    } else {
      open.push_back(words);
    }
    if (color) {
      out += sgr(open);
      styled = true;
    }
    i = close + 1;
  }
  // When every tag was closed, the last sgr already reset to plain: '[red]x[/red]' gives
  // ESC[0;31mx ESC[0m. Only tags left open need this final reset.
  if (color && styled && !open.empty()) out += "\x1b[0m";
  return out;
}

bool wants_color(int fd) {
  // A terminal that says it is dumb shows escape sequences as text.
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  // Only the presence of NO_COLOR is checked, so even an empty value turns colour off.
  return ::isatty(fd) == 1 && std::getenv("NO_COLOR") == nullptr && !dumb;
}

Console::Console() : out_(&std::cout), color_(wants_color(STDOUT_FILENO)) {}

Console::Console(std::ostream& out, bool color) : out_(&out), color_(color) {}

void Console::print(std::string_view markup) { *out_ << render(markup, color_) << '\n'; }

void Console::print() { *out_ << '\n'; }

void Console::print(const Tree& tree) {
  *out_ << render(tree.label(), color_) << '\n';
  print_children(*out_, tree, "", color_);
  out_->flush();
}

}  // namespace quorvel::console
