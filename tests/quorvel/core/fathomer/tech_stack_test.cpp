// The technology stack and the extension patterns of a file list.
#include "quorvel/core/fathomer/tech_stack.hpp"

#include "quorvel/base/errors.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

// Builds a file list from (path, language) pairs; a null pointer on either side leaves that key
// out, so rows can model entries with no path or no language at all.
Json files_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  Json files = Json::array();
  for (const auto& [path, language] : entries) {
    Json entry = Json::object();
    if (path != nullptr) entry["path"] = path;
    if (language != nullptr) entry["language"] = language;
    files.push_back(entry);
  }
  return files;
}

// Takes `files` by value so it can chain off files_of without touching the caller's list; for
// example, repeat(files_of({{"c.yml", "yaml"}}), json, 3) gives four entries with the yaml one
// first.
Json repeat(Json files, const Json& entry, int times) {
  for (int i = 0; i < times; ++i) files.push_back(entry);
  return files;
}

// The exact text pins the key order of the result (languages, primary_language, frameworks,
// build_tools, indicators_found, extension_counts, language_counts), which is not alphabetical,
// and shows that an empty list still yields every key, with primary "unknown".
TEST(TechStack, EmptyList) {
  EXPECT_EQ(dump_json(_extract_tech_stack(Json::array())),
            "{\n  \"languages\": [],\n  \"primary_language\": \"unknown\",\n  \"frameworks\": {\n"
            "    \"backend\": [],\n    \"frontend\": []\n  },\n  \"build_tools\": [],\n"
            "  \"indicators_found\": [],\n  \"extension_counts\": {},\n  \"language_counts\": {}\n}");
  EXPECT_EQ(_detect_file_extension_patterns(Json::array()),
            (Json{{"extensions", Json::object()}, {"languages", Json::object()}}));
}

TEST(TechStack, LanguagesAndPrimary) {
  struct Row {
    const char* name;
    Json files;
    Json languages;
    std::string primary;
    Json language_counts;
  };
  const Json json = Json{{"path", "a.json"}, {"language", "json"}};
  // Row one puts yaml first in languages (order seen) but json first in the counts (3 before 1),
  // and neither becomes primary. Row two ties 2 to 2, and python, seen first, wins. Row three
  // shows the excluded names match case by case, so "JSON" with 5 files becomes primary. Row four
  // shows that a missing, null, empty or numeric language is skipped without error.
  const Row rows[] = {
      {"only non-programming names", repeat(files_of({{"c.yml", "yaml"}}), json, 3), Json::array({"yaml", "json"}),
       "unknown", Json{{"json", 3}, {"yaml", 1}}},
      {"first seen wins a tie", files_of({{"a.py", "python"}, {"b.py", "python"}, {"c.go", "go"}, {"d.go", "go"}}),
       Json::array({"python", "go"}), "python", Json{{"python", 2}, {"go", 2}}},
      {"the five names are exact",
       repeat(files_of({{"x.py", "python"}, {"y.py", "python"}}), Json{{"path", "b.json"}, {"language", "JSON"}}, 5),
       Json::array({"python", "JSON"}), "JSON", Json{{"JSON", 5}, {"python", 2}}},
      {"no language, null, empty or not a text",
       Json::array({Json{{"path", "a.c"}}, Json{{"path", "b.c"}, {"language", nullptr}},
                    Json{{"path", "c.c"}, {"language", ""}}, Json{{"path", "d.c"}, {"language", 7}},
                    Json{{"path", "e.c"}, {"language", "c"}}}),
       Json::array({"c"}), "c", Json{{"c", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Json stack = _extract_tech_stack(row.files);
    EXPECT_EQ(stack["languages"], row.languages);
    EXPECT_EQ(stack["primary_language"], row.primary);
    // The counts are compared as dumped text rather than as values.
    EXPECT_EQ(dump_json(stack["language_counts"]), dump_json(row.language_counts));
  }
}

TEST(TechStack, Indicators) {
  struct Row {
    const char* name;
    Json files;
    Json indicators;
  };
  Json thirty = Json::array();
  // Thirty-one paths end in package.json, counting mypackage.json, yet the row expects a single
  // indicator text.
  for (int i = 0; i < 30; ++i) thirty.push_back(Json{{"path", "pkg" + std::to_string(i) + "/package.json"}});
  thirty.push_back(Json{{"path", "mypackage.json"}});
  Json many_projects = Json::array();
  for (int i = 0; i < 25; ++i) many_projects.push_back(Json{{"path", "P" + std::to_string(i) + ".csproj"}});
  Json twenty = Json::array();
  // The expected list holds only the first twenty of the twenty-five project files, each
  // lower-cased, with its folder dropped and " (.NET)" added.
  for (int i = 0; i < 20; ++i) twenty.push_back("p" + std::to_string(i) + ".csproj (.NET)");
  // In the fixed-name rows the folder is ignored and the name is matched without case, yet it is
  // reported in one fixed spelling: CARGO.TOML gives "Cargo.toml", and PyProject.toml gives
  // "pyproject.toml". A name with an added suffix, such as Dockerfile.prod, gives nothing.
  const Row rows[] = {
      {"project files lower-cased", files_of({{"a/MyApp.csproj", nullptr}, {"b/Tools.CSPROJ", nullptr}}),
       Json::array({"myapp.csproj (.NET)", "tools.csproj (.NET)"})},
      {"one text per kind", thirty, Json::array({"package.json (Node.js)"})},
      {"fixed texts",
       files_of({{"CARGO.TOML", nullptr},
                 {"x/Dockerfile", nullptr},
                 {"pom.xml", nullptr},
                 {"build.gradle", nullptr},
                 {"setup.py", nullptr},
                 {"PyProject.toml", nullptr},
                 {"go.mod", nullptr}}),
       Json::array({"Cargo.toml (Rust)", "Dockerfile (Docker)", "pom.xml (Java/Maven)", "build.gradle (Java/Gradle)",
                    "setup.py (Python)", "pyproject.toml (Python)", "go.mod (Go)"})},
      {"near misses",
       files_of({{"Dockerfile.prod", nullptr}, {"build.gradle.kts", nullptr}, {"requirements.txt", nullptr}}),
       Json::array()},
      {"at most twenty", many_projects, twenty},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(_extract_tech_stack(row.files)["indicators_found"], row.indicators);
  }
}

TEST(TechStack, Frameworks) {
  struct Row {
    const char* name;
    Json files;
    Json backend;
    Json frontend;
  };
  // Backend entries come from a .cs or .java extension or from the language alone, even with no
  // path. A "typescript" language or a .tsx file makes the frontend TypeScript/React, while .ts
  // alone counts as backend. "Java" and "CSharp" give nothing because language names are matched
  // exactly.
  const Row rows[] = {
      {"by language or extension", files_of({{"a.cs", nullptr}, {"B.java", nullptr}, {"s", "python"}, {nullptr, "go"}}),
       Json::array({".NET", "Java", "Python", "Go"}), Json::array()},
      {"typescript language wins over .ts", files_of({{"a.ts", "typescript"}, {"b.ts", "typescript"}}), Json::array(),
       Json::array({"TypeScript/React"})},
      {".tsx beside .ts", files_of({{"a.ts", nullptr}, {"b.tsx", nullptr}}), Json::array(),
       Json::array({"TypeScript/React"})},
      {".ts alone", files_of({{"a.ts", nullptr}}), Json::array({"TypeScript"}), Json::array()},
      {"vue and svelte", files_of({{"a.vue", nullptr}, {"b.svelte", nullptr}}), Json::array(),
       Json::array({"Vue.js", "Svelte"})},
      {"language names are exact", files_of({{"x", "Java"}, {"y", "CSharp"}}), Json::array(), Json::array()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Json stack = _extract_tech_stack(row.files);
    EXPECT_EQ(stack["frameworks"], (Json{{"backend", row.backend}, {"frontend", row.frontend}}));
    // None of these inputs yields a build tool, so the list stays empty in every row.
    EXPECT_EQ(stack["build_tools"], Json::array());
  }
}

TEST(TechStack, ExtensionCounts) {
  // Only the last dot-suffix of the final name counts, lower-cased: archive.tar.GZ and x.gz give
  // .gz twice. Nothing is counted for .env, Makefile, "odd." or a dot that sits only in a folder
  // name. "src/./main.c/." counts as .c.
  const Json files = files_of({{"archive.tar.GZ", nullptr},
                               {"data.JSON", nullptr},
                               {".env", nullptr},
                               {"Makefile", nullptr},
                               {"odd.", nullptr},
                               {"dir.d/file", nullptr},
                               {"src/./main.c/.", nullptr},
                               {"x.gz", nullptr}});
  EXPECT_EQ(dump_json(_detect_file_extension_patterns(files)["extensions"]),
            dump_json(Json{{".gz", 2}, {".json", 1}, {".c", 1}}));

  // Twenty-five extensions, the 20th and 21st tied: the one seen first stays in.
  Json many = Json::array();
  for (int i = 0; i < 25; ++i) many.push_back(Json{{"path", "f." + std::string(1, static_cast<char>('a' + i))}});
  // After both loops, .a to .s occur twice and .t to .y once, so the top twenty are the nineteen
  // doubles plus .t.
  for (int i = 0; i < 19; ++i) many.push_back(Json{{"path", "g." + std::string(1, static_cast<char>('a' + i))}});
  const Json top = _extract_tech_stack(many)["extension_counts"];
  ASSERT_EQ(top.size(), 20u);
  EXPECT_EQ(top.begin().key(), ".a");
  EXPECT_EQ(top.back(), 1);
  EXPECT_TRUE(top.contains(".t"));
  EXPECT_FALSE(top.contains(".u"));
  // Both functions apply the same cap of twenty and give the same map.
  EXPECT_EQ(_detect_file_extension_patterns(many)["extensions"], top);
}

// A broken listing ends the call with an error naming the entry, never a partial result.
TEST(TechStack, BrokenEntriesRaise) {
  struct Row {
    const char* name;
    Json files;
  };
  // A missing path is accepted elsewhere (the Frameworks rows), but a path that is present and
  // null or a number raises, as do a bare text entry and an object given in place of a list. Both
  // functions reject each case.
  const Row rows[] = {
      {"entry is a text", Json::array({Json{{"path", "a.py"}}, "b.py"})},
      {"path is null", Json::array({Json{{"path", nullptr}}})},
      {"path is a number", Json::array({Json{{"path", 3}}})},
      {"list is a map", Json{{"path", "a.py"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(_extract_tech_stack(row.files), TypeError);
    EXPECT_THROW(_detect_file_extension_patterns(row.files), TypeError);
  }
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing
