// The pattern-discovery scan: naming patterns with the scans' limits, discovered categories,
// and its layout of "category-patterns.json".
#include "quorvel/core/fathomer/categories.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

using CategoryPatternsScanTest = ScanTest;

// Wraps each given value as a record holding only a "name" member, the shape
// _detect_component_patterns reads from each symbol.
Json named(std::initializer_list<Json> names) {
  Json symbols = Json::array();
  for (const Json& name : names) symbols.push_back(Json{{"name", name}});
  return symbols;
}

TEST(DetectComponentPatterns, ScanLimits) {
  // Six names give five analyzed, so one of them is left out. Suffixes and prefixes seen twice
  // ("Service", "Repository", "User") reach the lists, while the count maps also keep those seen
  // once ("Order", "I"). "IUserRepository" gives the prefix "I", not "User", and still adds to the
  // "Repository" suffix.
  EXPECT_EQ(_detect_component_patterns(
                named({"UserService", "OrderService", "UserRepository", "IUserRepository", "Xy", "Widget"})),
            (Json{{"suffixes", {"Service", "Repository"}},
                  {"prefixes", {"User"}},
                  {"suffix_counts", {{"Service", 2}, {"Repository", 2}}},
                  {"prefix_counts", {{"User", 2}, {"Order", 1}, {"I", 1}}},
                  {"total_analyzed", 5}}));

  // Twenty-five suffixes counted once each all stay; a prefix of 26 letters is accepted.
  Json many = Json::array();
  // Each name differs only in its middle letter ("MyAxx" to "MyYxx"), so every suffix is distinct
  // and seen once. The scan must keep all of them rather than cutting the count map short.
  for (int i = 0; i < 25; ++i) many.push_back(Json{{"name", "My" + std::string(1, static_cast<char>('A' + i)) + "xx"}});
  // The two literals join into one 33-letter name: a 26-letter lead followed by "Service".
  const Json long_prefix =
      _detect_component_patterns(named({"Abcdefghijklmnopqrstuvwxyz"
                                        "Service"}));
  // Only that name is analyzed, so a prefix of this length gets a count of its own.
  EXPECT_EQ(long_prefix["prefix_counts"], (Json{{"Abcdefghijklmnopqrstuvwxyz", 1}}));
  // All 25 once-seen suffixes stay in the count map, so the map is not capped at or below 25
  // entries.
  EXPECT_EQ(_detect_component_patterns(many)["suffix_counts"].size(), 25u);

  // Records of another shape count as nameless.
  const Json odd =
      Json::array({7, "UserService", Json{{"name", 5}}, Json{{"name", nullptr}}, Json{{"name", "OrderService"}}});
  // Of the five items, a number, a bare string, a non-string name and a null name are all skipped.
  // Only "OrderService" is analyzed.
  EXPECT_EQ(_detect_component_patterns(odd)["total_analyzed"], 1);
  // A single object in place of an array is read as holding no records.
  EXPECT_EQ(_detect_component_patterns(Json{{"name", "UserService"}})["total_analyzed"], 0);
}

TEST_F(CategoryPatternsScanTest, WritesThePatternLayoutByteForByte) {
  // Symbols of three kinds go into the fake index, and one path has an upper-case extension.
  // "UserRepository" has an empty file, and there is no dependencies answer.
  index(ready(),
        Json{{"search_symbols",
              Json::array({symbol("UserService", "a.UserService", "a/UserService.java"),
                           symbol("OrderService", "a.OrderService", "a/OrderService.java", 7),
                           symbol("UserRepository", "r.UserRepository", ""),
                           symbol("IUserRepository", "r.IUserRepository", "r/IUserRepository.java", 2, "interface"),
                           symbol("Xy", "x.Xy", "x.java"), symbol("Widget", "w.Widget", "w.ts", 1, "type")})},
             {"list_files", Json::array({Json{{"path", "a/UserService.java"}, {"language", "java"}},
                                         Json{{"path", "r/Repo.JAVA"}, {"language", "java"}},
                                         Json{{"path", "README.md"}, {"language", "markdown"}}})}},
        Json{{"get_components", Json{{"components", Json::array({Json{{"name", "core"}}})}}}});
  ::quorvel::testing::ScopedCwd cwd(tmp_);
  // The output is given as "./out/", yet the summary reports "out/category-patterns.json". The
  // scan cleans the leading "./" and the trailing slash from the path it reports.
  const Json summary = category_patterns_scan("project", "./out/");
  // patterns_discovered is 3: the suffixes "Service" and "Repository" plus the prefix "User".
  // categories_found is 4: two fixed and two discovered. total_symbols is 6, the sum of their
  // counts 2+1+2+1, even though only five symbols fed the patterns.
  EXPECT_EQ(dump_json(summary), dump_json(Json{{"success", true},
                                               {"patterns_discovered", 3},
                                               {"categories_found", 4},
                                               {"total_symbols", 6},
                                               {"components", 1},
                                               {"output", "out/category-patterns.json"}}));
  // The expected file shows several rules. "r/Repo.JAVA" counts under ".java", and the interface
  // "IUserRepository" appears in no category because category searches ask only for classes. Each
  // discovered category repeats the members of the fixed one that shares its suffix. An entry
  // whose file is "" leaves its files list empty. With no dependencies answer, "dependencies" is
  // written as an empty list.
  EXPECT_EQ(read(tmp_ / "out" / "category-patterns.json"), R"x({
  "pattern_discovery": {
    "mode": "generic",
    "total_symbols_analyzed": 5,
    "suffixes": [
      "Service",
      "Repository"
    ],
    "prefixes": [
      "User"
    ],
    "suffix_counts": {
      "Service": 2,
      "Repository": 2
    },
    "prefix_counts": {
      "User": 2,
      "Order": 1,
      "I": 1
    }
  },
  "file_patterns": {
    "extensions": {
      ".java": 2,
      ".md": 1
    },
    "languages": {
      "java": 2,
      "markdown": 1
    }
  },
  "categories": {
    "services": {
      "count": 2,
      "symbols": [
        {
          "name": "UserService",
          "fqn": "a.UserService",
          "file": "a/UserService.java",
          "line": 1,
          "kind": "class"
        },
        {
          "name": "OrderService",
          "fqn": "a.OrderService",
          "file": "a/OrderService.java",
          "line": 7,
          "kind": "class"
        }
      ],
      "files": [
        "a/UserService.java",
        "a/OrderService.java"
      ]
    },
    "repositories": {
      "count": 1,
      "symbols": [
        {
          "name": "UserRepository",
          "fqn": "r.UserRepository",
          "file": "",
          "line": 1,
          "kind": "class"
        }
      ],
      "files": []
    },
    "discovered_service": {
      "count": 2,
      "symbols": [
        {
          "name": "UserService",
          "fqn": "a.UserService",
          "file": "a/UserService.java",
          "line": 1,
          "kind": "class"
        },
        {
          "name": "OrderService",
          "fqn": "a.OrderService",
          "file": "a/OrderService.java",
          "line": 7,
          "kind": "class"
        }
      ],
      "files": [
        "a/UserService.java",
        "a/OrderService.java"
      ]
    },
    "discovered_repository": {
      "count": 1,
      "symbols": [
        {
          "name": "UserRepository",
          "fqn": "r.UserRepository",
          "file": "",
          "line": 1,
          "kind": "class"
        }
      ],
      "files": []
    }
  },
  "total_category_symbols": 6,
  "components": [
    {
      "name": "core"
    }
  ],
  "dependencies": [],
  "default_patterns_searched": [
    "controllers",
    "services",
    "repositories",
    "models",
    "utils",
    "middleware",
    "validators",
    "exceptions",
    "interfaces",
    "factories",
    "providers",
    "guards"
  ],
  "discovered_patterns_searched": [
    "discovered_service",
    "discovered_repository"
  ]
})x");
}

// The most frequent suffixes become categories; one that lower-cases like an earlier one adds
// none but is still named; a discovered category counts its classes beside the fixed one.
TEST_F(CategoryPatternsScanTest, DiscoveredCategories) {
  // Pairs of names end in "Controller", "Dto" and "DTO"; each name lives in its own .java file.
  Json symbols = Json::array();
  for (const char* name : {"UserController", "OrderController", "UserDto", "OrderDto", "UserDTO", "OrderDTO"}) {
    symbols.push_back(symbol(name, std::string("x.") + name, std::string(name) + ".java"));
  }
  index(ready(), Json{{"search_symbols", symbols}});
  const Json summary = category_patterns_scan(project_, data_);
  // The total of 10 is the sum of the counts: controllers 2, models 4, and 2 for each of the two
  // discovered categories.
  EXPECT_EQ(summary["total_symbols"], 10);
  EXPECT_EQ(summary["categories_found"], 4);
  const Json data = read_json(data_ / "category-patterns.json");
  // "Dto" and "DTO" both lower-case to "dto", so that name is listed twice but yields only one
  // category.
  EXPECT_EQ(data["discovered_patterns_searched"],
            Json::array({"discovered_controller", "discovered_dto", "discovered_dto"}));
  std::vector<std::string> found;
  // Joins each category name with its count, in file order, so the comparison also checks the
  // order of the categories.
  for (const auto& [name, entry] : data["categories"].items()) found.push_back(name + "=" + entry["count"].dump());
  EXPECT_EQ(found,
            (std::vector<std::string>{"controllers=2", "models=4", "discovered_controller=2", "discovered_dto=2"}));

  // Three "%" searches by kind in pages of 500, the files, then 39 + 2 category searches.
  std::vector<std::string> queries;
  for (const auto& call : program_calls()) {
    // By the argument layout of a search call, positions 4, 6 and 8 hold the values of --query,
    // --kind and --limit.
    if (call[2] == "search-symbols") queries.push_back(call[4] + "/" + call[6] + "/" + call[8]);
  }
  // The three kind searches run first, then 39 fixed patterns, then one search each for
  // "Controller" and "Dto". "DTO" adds no search of its own.
  ASSERT_EQ(queries.size(), 3u + 41u);
  EXPECT_EQ(std::vector<std::string>(queries.begin(), queries.begin() + 3),
            (std::vector<std::string>{"%/class/500", "%/interface/500", "%/type/500"}));
  EXPECT_EQ(std::vector<std::string>(queries.end() - 2, queries.end()),
            (std::vector<std::string>{"%Controller/class/100", "%Dto/class/100"}));
}

TEST_F(CategoryPatternsScanTest, AtMostFifteenDiscoveredCategories) {
  Json symbols = Json::array();
  // Sixteen letters times two prefixes give 32 names. Each suffix "Kxa" to "Kxp" is seen twice,
  // and "User" and "Order" are each seen 16 times.
  for (char c = 'a'; c < 'a' + 16; ++c) {
    for (const char* prefix : {"User", "Order"})
      symbols.push_back(Json{{"name", prefix + std::string("Kx") + c}, {"kind", "type"}});
  }
  index(ready(), Json{{"search_symbols", symbols}});
  const Json summary = category_patterns_scan(project_, data_);
  // 16 suffixes and 2 prefixes are discovered; only the discovered categories are capped.
  EXPECT_EQ(summary["patterns_discovered"], 16 + 2);
  const Json data = read_json(data_ / "category-patterns.json");
  ASSERT_EQ(data["discovered_patterns_searched"].size(), 15u);
  // The fifteenth kept suffix is "Kxo", the fifteenth letter from 'a', so suffixes are taken in
  // their order of appearance.
  EXPECT_EQ(data["discovered_patterns_searched"].back(), "discovered_kxo");
  // Every symbol is of kind "type" and category searches ask only for classes, so no category is
  // written.
  EXPECT_EQ(data["categories"], Json::object());
}

// Failed queries are skipped: a failed kind leaves its symbols out of the naming patterns, a
// failed listing gives empty extension patterns; the scan still writes and succeeds.
TEST_F(CategoryPatternsScanTest, FailedQueriesAreSkipped) {
  // The two Service symbols are classes; the two Repository symbols are an interface and a type.
  index(ready(),
        Json{{"search_symbols", Json::array({symbol("UserService", "a.UserService", "a.java"),
                                             symbol("OrderService", "a.OrderService", "b.java"),
                                             symbol("UserRepository", "r.UserRepository", "c.java", 1, "interface"),
                                             symbol("OrderRepository", "r.OrderRepository", "d.java", 1, "type")})},
             {"list_files", Json::array({Json{{"path", "a.java"}, {"language", "java"}}})}});
  // The scripted answers run in call order: status, the class search (fails), the interface and
  // type searches (answer), then the file listing (fails).
  program_script(Json::array({Json::object(), Json{{"exit", 1}}, Json::object(), Json::object(), Json{{"exit", 1}}}));
  const Json summary = category_patterns_scan(project_, data_);
  EXPECT_EQ(summary["success"], true);
  // Losing the class search leaves two Repository symbols and one each of "User" and "Order". Only
  // "Repository" reaches the list.
  EXPECT_EQ(summary["patterns_discovered"], 1);  // Repository; User and Order once each
  const Json data = read_json(data_ / "category-patterns.json");
  EXPECT_EQ(data["pattern_discovery"]["suffixes"], Json::array({"Repository"}));
  EXPECT_EQ(data["file_patterns"], (Json{{"extensions", Json::object()}, {"languages", Json::object()}}));
  // The category searches come after the scripted answers and are served by the index, so both
  // Service classes are found.
  EXPECT_EQ(data["categories"]["services"]["count"], 2);

  // The fixed-category scan afterwards leaves only its own layout.
  category_scan(project_, data_);
  // category_scan writes the same file name, so it replaces the pattern layout with its own.
  EXPECT_FALSE(read_json(data_ / "category-patterns.json").contains("pattern_discovery"));
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing
