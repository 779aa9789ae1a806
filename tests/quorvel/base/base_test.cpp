#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quorvel/base/clock.hpp"
#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/base/path_text.hpp"
#include "quorvel/base/process.hpp"
#include "quorvel/base/termination.hpp"
#include "quorvel/base/text.hpp"
#include "testing/kit/error_text.hpp"
#include "testing/temp_repo/temp_repo.hpp"

namespace quorvel {
namespace {

TEST(Truthy, FollowsTheTruthTest) {
  struct Row {
    const char* name;
    Json value;
    bool expected;
  };
  const Row rows[] = {
      {"null", nullptr, false},
      {"false", false, false},
      {"zero", 0, false},
      {"zero float", 0.0, false},
      {"empty text", "", false},
      {"empty list", Json::array(), false},
      {"empty map", Json::object(), false},
      {"true", true, true},
      {"negative", -1, true},
      {"text", "A", true},
      {"blank text", " ", true},
      {"list", Json::array({0}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(truthy(row.value), row.expected);
  }
}

TEST(JsonMembers, PresentNullAbsentAndNonMapsAreTold) {
  struct Row {
    const char* name;
    Json record;
    const char* key;
    Json expected;  // value_or with the fallback "fb"; member is null exactly when this is "fb"
  };
  const Row rows[] = {
      {"present", {{"a", 1}}, "a", 1},   {"present null is no fallback", {{"a", nullptr}}, "a", nullptr},
      {"absent", {{"a", 1}}, "b", "fb"}, {"list", Json::array({"a"}), "a", "fb"},
      {"text", "a", "a", "fb"},          {"null", nullptr, "a", "fb"},
  };
  const Json fallback = "fb";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(value_or(row.record, row.key, fallback), row.expected);
    EXPECT_EQ(value_or(row.record, row.key, Json("fb")), row.expected);
    EXPECT_EQ(member(row.record, row.key) == nullptr, row.expected == fallback);
  }
}

TEST(JsonMembers, PickCopiesTheKeysInOrderWithNullForMissing) {
  const Json record = {{"b", 2}, {"a", 1}, {"c", Json::array({3})}};
  EXPECT_EQ(pick(record, {"c", "a", "z"}).dump(), R"({"c":[3],"a":1,"z":null})");
  EXPECT_EQ(pick(Json::array({1}), {"a"}).dump(), R"({"a":null})");
  Json consumed = record;
  EXPECT_EQ(pick(std::move(consumed), {"c", "z"}).dump(), R"({"c":[3],"z":null})");
}

TEST(DumpJsonKeepingBytes, ValidTextsAreWrittenAsDumpJsonWritesThem) {
  struct Row {
    const char* name;
    Json value;
  };
  const Row rows[] = {
      {"nested maps and lists",
       {{"b", {{"c", Json::array({1, Json::array({2, 3}), {{"d", nullptr}}})}}}, {"a", true}, {"e", false}}},
      {"empty ones", {{"map", Json::object()}, {"list", Json::array()}, {"in a list", Json::array({Json::array()})}}},
      {"empty map alone", Json::object()},
      {"empty list alone", Json::array()},
      {"numbers", Json::array({0, -7, 18446744073709551615ULL, 0.1, -0.0, 3.0, 1e300, 2.5e-8})},
      {"escapes", {{"k\"\\\t", std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f") + '\0' + "end"}}},
      {"non-ASCII", {{"caf\xC3\xA9", "\xE2\x82\xAC \xC3\xA9t\xC3\xA9"}}},
      {"beyond U+FFFF", Json::array({"\xF0\x9F\x98\x80", "a\xF4\x8F\xBF\xBFz"})},
      {"a text alone", "plain"},
      {"a number alone", 42},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dump_json_keeping_bytes(row.value), dump_json(row.value, 2));
  }
}

TEST(DumpJsonKeepingBytes, EachByteThatIsNotUtf8BecomesItsOwnEscape) {
  struct Row {
    const char* name;
    Json value;
    const char* expected;
  };
  const Row rows[] = {
      {"lone byte", "caf\xE9", R"("caf\udce9")"},
      {"truncated sequence", "a\xE2\x82", R"("a\udce2\udc82")"},
      {"overlong", "\xC0\xAF", R"("\udcc0\udcaf")"},
      {"surrogate", "\xED\xA0\x80", R"("\udced\udca0\udc80")"},
      {"stray continuation byte", "\x80x", R"("\udc80x")"},
      {"beside escaped valid text", "\xC3\xA9\xFF\"\xF0\x9F\x98\x80\n", R"("\u00e9\udcff\"\ud83d\ude00\n")"},
      {"keys and nested texts",
       {{"k\xE9", Json::array({"/home/caf\xE9/repo"})}},
       "{\n  \"k\\udce9\": [\n    \"/home/caf\\udce9/repo\"\n  ]\n}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dump_json_keeping_bytes(row.value), row.expected);
  }
}

TEST(ObjectIndex, OrderAndReplacementMatchTheMapsOwnAcrossTheIndexThreshold) {
  struct Row {
    const char* name;
    int existing;  // members before the index is made
    int added;     // distinct keys put afterwards, each also put a second time
    std::size_t room;
  };
  const Row rows[] = {
      {"small", 2, 3, 0},
      {"reaches the threshold", 0, static_cast<int>(LINEAR_KEY_SCAN), 0},
      {"indexed existing members, grown without room", 40, 100, 0},
      {"room given", 10, 300, 310},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json object = Json::object();
    Json expected = Json::object();
    for (int i = 0; i < row.existing; ++i) {
      object["old" + std::to_string(i)] = i;
      expected["old" + std::to_string(i)] = i;
    }
    ObjectIndex index(object, row.room);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < row.added; ++i) {
        const std::string key = "k" + std::to_string(i);
        index.put(key, Json{{"round", round}, {"i", i}});
        expected[key] = Json{{"round", round}, {"i", i}};
      }
      // Existing members are found (and replaced in place) however many lookups came before.
      for (int i = 0; i < row.existing; ++i) {
        const std::string key = "old" + std::to_string(i);
        ASSERT_NE(index.find(key), nullptr);
        index.put(key, -i);
        expected[key] = -i;
      }
    }
    EXPECT_EQ(index.find("absent"), nullptr);
    index.append("new") = "last";
    expected["new"] = "last";
    EXPECT_EQ(object.dump(), expected.dump());
  }
}

TEST(Text, PrintedFormsOfValues) {
  EXPECT_EQ(py_repr(Json::array({"a", "b"})), "['a', 'b']");
  EXPECT_EQ(py_repr(Json{{"k", "v"}, {"n", nullptr}, {"t", true}}), "{'k': 'v', 'n': None, 't': True}");
  EXPECT_EQ(py_repr(std::string_view("it's")), "\"it's\"");
  EXPECT_EQ(py_repr(Json(1.0)), "1.0");
  EXPECT_EQ(py_repr(Json(0.1)), "0.1");
  EXPECT_EQ(format_fixed1(10.0), "10.0");
  EXPECT_EQ(format_fixed1(10.0 + 1.0 / 1024 / 1024), "10.0");
}

// A text of several lines keeps its line ends on the terminal; a log record stays one line.
TEST(Text, TerminalEscapesKeepLineEndsOnlyWhereLinesAreWanted) {
  struct Row {
    std::string_view text;
    const char* terminal;
    const char* one_line;
  };
  const Row rows[] = {
      {"a\nb\tc", "a\nb\tc", "a\\x0ab\tc"},
      {"x\nERROR:quorvel.fake:all is lost\r", "x\nERROR:quorvel.fake:all is lost\\x0d",
       "x\\x0aERROR:quorvel.fake:all is lost\\x0d"},
      {"\x1b]0;t\x07\xc2\x9b\xff\\", "\\x1b]0;t\\x07\\x9b\\xff\\", "\\x1b]0;t\\x07\\x9b\\xff\\"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(escape_terminal(row.text), row.terminal);
    EXPECT_EQ(escape_terminal_line(row.text), row.one_line);
  }
}

// Error texts quote at most ECHO_LIMIT bytes of an outside value and say how much was left out.
TEST(Text, EchoCutsALongValueAndCountsWhatItLeftOut) {
  const std::string limit(ECHO_LIMIT, 'a');
  EXPECT_EQ(echo("short"), "short");
  EXPECT_EQ(echo(limit), limit);
  EXPECT_EQ(echo(limit + "bc"), limit + " ... [2 more bytes left out]");
  EXPECT_EQ(echo("kept", 500), "kept ... [500 more bytes left out]");
  // A character that straddles the limit is left out whole.
  const std::string straddling = std::string(ECHO_LIMIT - 1, 'a') + "\xc3\xa9z";
  EXPECT_EQ(echo(straddling), std::string(ECHO_LIMIT - 1, 'a') + " ... [3 more bytes left out]");
  // The paths of errno errors go through it: a 120,000-byte folder name makes no 120 KB line,
  // and the value is cut before it is quoted, so both quotes are there.
  try {
    throw_path_error(ENAMETOOLONG, std::string(120'000, 'w'));
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Errno 36] File name too long: '" + std::string(ECHO_LIMIT, 'w') + "' ... [119000 more bytes left out]");
  }
}

// A printed value cut by echo keeps its quotes balanced: the text that the cut ends inside is
// closed, and an escape that the cut would split is left out whole.
TEST(Text, EchoOfAPrintedValueClosesTheTextItCuts) {
  const std::string a999(ECHO_LIMIT - 1, 'a');
  struct Row {
    const char* name;
    Json value;
    std::string expected;
  };
  const Row rows[] = {
      {"short values print whole", Json{{"k", "it's"}}, "{'k': \"it's\"}"},
      {"a long text", std::string(3000, 'x'),
       "'" + std::string(ECHO_LIMIT - 1, 'x') + "' ... [2001 more bytes left out]"},
      {"a long text in double quotes", "it's" + std::string(3000, 'x'),
       "\"it's" + std::string(ECHO_LIMIT - 5, 'x') + "\" ... [2005 more bytes left out]"},
      {"a cut in the next text", Json::array({a999.substr(0, 993), "bbbb"}),
       "['" + a999.substr(0, 993) + "', 'b' ... [4 more bytes left out]"},
      {"an escape the cut would split", a999.substr(0, 997) + "\x01",
       "'" + a999.substr(0, 997) + "' ... [4 more bytes left out]"},
      {"an escaped backslash the cut would split", a999.substr(0, 998) + "\\z",
       "'" + a999.substr(0, 998) + "' ... [3 more bytes left out]"},
      {"a cut outside any text", Json::array({a999.substr(0, 994), 12345}),
       "['" + a999.substr(0, 994) + "', 1 ... [5 more bytes left out]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(echo_repr(row.value), row.expected);
  }
  EXPECT_EQ(echo_quoted("short"), "'short'");
}

// Where a text was cut at a byte count: only a partial last character is lost.
TEST(Text, WholeCharactersDropsOnlyAPartialLastCharacter) {
  struct Row {
    const char* text;
    std::size_t expected;
  };
  const Row rows[] = {{"", 0},          {"abc", 3},           {"a\xc3\xa9", 3},        {"a\xc3", 1},
                      {"a\xe4\xb8", 1}, {"a\xf0\x9f\x98", 1}, {"a\xf0\x9f\x98\x80", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(whole_characters(row.text), row.expected);
  }
}

TEST(Text, StripAndLines) {
  EXPECT_EQ(strip("  \t a b \n"), "a b");
  EXPECT_EQ(strip("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space and ideographic space
  EXPECT_TRUE(is_blank(" \n"));
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_THROW(require_utf8("\xFF", "x"), TextDecodingError);
  // Long ASCII runs are checked in blocks: a bad byte anywhere after them still counts.
  for (std::size_t at : {0u, 7u, 8u, 15u, 16u, 17u, 39u}) {
    std::string text(40, 'a');
    text[at] = '\x80';
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    text[at] = 'b';
    EXPECT_TRUE(is_valid_utf8(text + "\xC3\xA9" + std::string(33, 'c'))) << at;
  }
}

// A printed command must name the very value: bash and zsh, given the word, rebuild its bytes.
TEST(ShellWord, QuotesAnythingBeyondThePlainSetAndBashRebuildsTheValue) {
  const std::pair<std::string, std::string> rows[] = {
      {"specs/007-login/.state/state.json", "specs/007-login/.state/state.json"},
      {"docs/w_2", "docs/w_2"},
      {"my wiki", "'my wiki'"},
      {"it's", "'it'\\''s'"},
      {"a;rm -rf ~", "'a;rm -rf ~'"},
      {"$(x)", "'$(x)'"},
      {"wiki\xc3\xa9", "'wiki\xc3\xa9'"},
      {"", "''"},
      {"specs/q\x1bx", "$'specs/q\\x1bx'"},
      {"caf\xe9", "$'caf\\xe9'"},
      {"it's\x07 \\", "$'it\\'s\\x07 \\\\'"},
      {"csi\xc2\x9b"
       "1",
       "$'csi\\xc2\\x9b1'"},
      {"line\nend\ttab\x7f", "$'line\\x0aend\\x09tab\\x7f'"},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shell_word(text), expected);
    for (const char* shell : {"bash", "zsh"}) {
      if (process::find_executable(shell)) {
        EXPECT_EQ(process::run({shell, "-c", "printf %s " + shell_word(text)}).out, text) << shell;
      }
    }
  }
}

TEST(PathText, WritesPathsAsMessagesShowThem) {
  EXPECT_EQ(path_text("./specs/001-a/"), "specs/001-a");
  EXPECT_EQ(path_text("a/../b"), "a/../b");
  EXPECT_EQ(path_text(""), ".");
  EXPECT_EQ(path_text("/x//y"), "/x/y");
}

TEST(Clock, TimestampShowsMicrosecondsOnlyWhenSet) {
  using namespace std::chrono;
  const auto whole = sys_days{2026y / 1 / 2} + 3h;
  EXPECT_EQ(clock::iso_timestamp(whole).size(), 19u);
  EXPECT_EQ(clock::iso_timestamp(whole + microseconds(5)).substr(19), ".000005");
}

TEST(Process, CapturesOutputExitCodeAndTimeout) {
  auto r = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.exit_code, 3);
  auto slow = process::run({"sh", "-c", "sleep 5"}, {.timeout = std::chrono::milliseconds(100)});
  EXPECT_TRUE(slow.timed_out);
  EXPECT_THROW(process::run({"no-such-program-here"}), NotFoundError);
}

TEST(Process, DeadlineHoldsForAChildThatClosedItsOutput) {
  auto r = process::run({"sh", "-c", "exec >&- 2>&-; sleep 5"}, {.timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(r.timed_out);
  auto quick = process::run({"sh", "-c", "exec >&- 2>&-; exit 4"}, {.timeout = std::chrono::seconds(5)});
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.exit_code, 4);
}

TEST(Process, OutputLimitEndsTheRunAndErrorPastItsLimitIsCounted) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  // Without the limit only the deadline would stop a writer that never ends.
  auto endless = process::run({"sh", "-c", "yes; exit 0"}, {.timeout = seconds(30), .out_limit = 1 << 20});
  EXPECT_TRUE(endless.out_over_limit);
  EXPECT_FALSE(endless.timed_out);
  EXPECT_TRUE(endless.out.empty());
  EXPECT_EQ(endless.exit_code, -SIGKILL);
  EXPECT_LT(steady_clock::now() - start, seconds(10));

  auto exact = process::run({"sh", "-c", "head -c 1000 /dev/zero"}, {.out_limit = 1000});
  EXPECT_FALSE(exact.out_over_limit);
  EXPECT_EQ(exact.out.size(), 1000u);

  auto noisy = process::run({"sh", "-c", "head -c 300000 /dev/zero >&2; echo done; exit 5"}, {.err_kept = 1024});
  EXPECT_EQ(noisy.err.size(), 1024u);
  EXPECT_EQ(noisy.err_dropped, 300'000u - 1024u);
  EXPECT_EQ(noisy.out, "done\n");
  EXPECT_EQ(noisy.exit_code, 5);
}

int failing_poll(pollfd*, nfds_t, int) {
  errno = EINVAL;
  return -1;
}

int interrupted_then_real_poll(pollfd* fds, nfds_t count, int wait_ms) {
  static int calls = 0;
  if (calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return ::poll(fds, count, wait_ms);
}

// The steps of the runner apart: a failing poll ends the pump with its error (an interrupted one
// is retried), and the caller can still reap the child.
TEST(Process, PollFailureEndsThePumpWithThatError) {
  process::Options options;
  process::Child child;
  process::spawn({"sh", "-c", "echo out; sleep 30"}, options, child);
  process::Result result;
  try {
    process::pump(child, std::nullopt, options, result, failing_poll);
    ADD_FAILURE() << "the pump ended without an error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(e.error_code(), EINVAL);
    EXPECT_NE(std::string(e.what()).find("poll"), std::string::npos) << e.what();
  }
  result.timed_out = true;  // cut short: reap ends the group
  process::reap(child, std::nullopt, result);
  EXPECT_EQ(result.exit_code, -SIGTERM);

  process::Child quick;
  process::spawn({"sh", "-c", "echo out; echo err >&2"}, options, quick);
  process::Result read;
  process::pump(quick, std::nullopt, options, read, interrupted_then_real_poll);
  process::reap(quick, std::nullopt, read);
  EXPECT_EQ(read.out, "out\n");
  EXPECT_EQ(read.err, "err\n");
  EXPECT_EQ(read.exit_code, 0);
}

// Whether `pid` still runs: a zombie has ended, whoever reaps it.
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t state = line.rfind(") ");
  return state != std::string::npos && line[state + 2] != 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (runs(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A Child owns its process and nothing else: reaping one that has none leaves the caller's other
// children alone (their exit stays theirs to take), and one dropped unreaped ends its group.
TEST(Process, ChildReapsOnlyItsOwnProcessAndEndsItWhenDropped) {
  process::Child other;
  process::spawn({"sh", "-c", "exit 7"}, {}, other);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(other.pid), &info, WEXITED | WNOWAIT), 0);  // exited, not reaped

  process::Child none;
  process::Result cut_short;
  cut_short.timed_out = true;
  process::reap(none, std::nullopt, cut_short);
  EXPECT_EQ(cut_short.exit_code, 0);
  process::Result taken;
  process::reap(other, std::nullopt, taken);
  EXPECT_EQ(taken.exit_code, 7) << "the other child's exit was taken by the reap of a Child without a process";

  pid_t dropped_pid = -1;
  pid_t grandchild = -1;
  {
    process::Child dropped;
    process::spawn({"sh", "-c", "sleep 30 & echo $!; wait"}, {}, dropped);
    dropped_pid = dropped.pid;
    char line[32] = {};
    ASSERT_GT(::read(dropped.out_fd, line, sizeof line - 1), 0);
    grandchild = static_cast<pid_t>(std::stol(line));
  }
  const pid_t waited = ::waitpid(dropped_pid, nullptr, WNOHANG);
  const int wait_error = errno;
  EXPECT_EQ(waited, -1) << "the dropped child was left unreaped";
  EXPECT_EQ(wait_error, ECHILD);
  EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(10))) << "its group was left running";
}

// Past the deadline the group gets SIGTERM first, so a child can clean up as on a termination
// signal (git removes its ref lock), and SIGKILL after the grace, so one that ignores SIGTERM
// still ends. The background sleep is the group's other member: it must end too.
TEST(Process, DeadlineEndsTheGroupAsATerminationSignalDoes) {
  testing::TempDir temp;
  struct Row {
    const char* name;
    const char* trap;
    int exit_code;
    bool file_left;
  };
  const Row rows[] = {
      {"cleans up on SIGTERM", "trap 'rm -f \"$1\"; exit 3' TERM", 3, false},
      {"ignores SIGTERM", "trap '' TERM", -SIGKILL, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path own = temp.write("own.lock", "");
    const std::string script = std::string(row.trap) + "; sleep 30 & echo $!; wait";
    const process::Result r =
        process::run({"sh", "-c", script, "sh", own.string()}, {.timeout = std::chrono::milliseconds(300)});
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(std::filesystem::exists(own), row.file_left);
    ASSERT_FALSE(r.out.empty());
    EXPECT_TRUE(ends_within(static_cast<pid_t>(std::stol(r.out)), std::chrono::seconds(10)))
        << "the group's other member was left running";
  }
}

// With SIGCHLD ignored the kernel reaps a child unseen, and its exit cannot be read: that is an
// error naming the program, never the exit status 0.
TEST(Process, AWaitThatFailsIsAnErrorAndNeverAnExitStatus) {
  EXPECT_EXIT(
      {
        ::signal(SIGCHLD, SIG_IGN);
        try {
          const process::Result r = process::run({"sh", "-c", "exit 3"});
          std::fprintf(stderr, "read exit %d\n", r.exit_code);
          std::_Exit(1);
        } catch (const FileSystemError& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(0);
        }
      },
      ::testing::ExitedWithCode(0), "No child processes: could not read the exit status of 'sh'");
}

// A termination signal that the caller ignored (nohup) stays ignored; one that was not ends the
// process by that signal, so that a shell sees 128 plus its number.
TEST(Termination, HandlersKeepIgnoredSignalsAndEndByTheSignal) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        termination::install_handlers();
        ::raise(SIGHUP);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        termination::install_handlers();
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The one walk over PATH: the first entry that can run the program wins; an entry of that name
// that cannot be run makes starting it a permission error rather than a missing program.
TEST(Process, SearchPathTellsAProgramThatCannotRunFromAMissingOne) {
  testing::TempDir blocked, good, folder, empty;
  blocked.write("vuzprog", "#!/bin/sh\necho blocked\n");  // no execute permission
  good.write("vuzprog", "#!/bin/sh\necho good\n");
  std::filesystem::permissions(good.path() / "vuzprog", std::filesystem::perms::owner_all);
  folder.mkdir("vuzprog");
  struct Row {
    const char* name;
    std::string path;
    const char* out;
    int error;
  };
  const Row rows[] = {
      {"a later entry that can run it wins", blocked.path().string() + ":" + good.path().string(), "good\n", 0},
      {"only a file without execute permission", blocked.path().string(), "", EACCES},
      {"only a folder of that name", folder.path().string(), "", EACCES},
      {"nothing of that name", empty.path().string(), "", ENOENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ScopedEnv path("PATH", row.path);
    EXPECT_EQ(process::find_executable("vuzprog").has_value(), row.error == 0);
    if (row.error == 0) {
      EXPECT_EQ(process::run({"vuzprog"}).out, row.out);
      continue;
    }
    if (const auto error = testing::caught<FileSystemError>([] { process::run({"vuzprog"}); })) {
      EXPECT_EQ(error->error_code(), row.error) << error->what();
    }
  }
}

TEST(Process, RunsTheGivenProgramUnderTheNameOfArgvZero) {
  auto r = process::run({"shown-name", "-c", "echo $0"}, {.program = "/bin/sh"});
  EXPECT_EQ(r.out, "shown-name\n");
}

// The variables named are gone in the child, by their whole name; the others stay.
TEST(Process, TheChildDoesNotInheritTheVariablesNamed) {
  testing::ScopedEnv dropped("VUZ_DROPPED", "a");
  testing::ScopedEnv longer("VUZ_DROPPED_NOT", "b");
  const process::Result r = process::run({"sh", "-c", "echo \"${VUZ_DROPPED-unset} ${VUZ_DROPPED_NOT-unset}\""},
                                         {.unset_env = {"VUZ_DROPPED"}});
  EXPECT_EQ(r.out, "unset b\n");
}

}  // namespace
}  // namespace quorvel
