// The fixed-category scan: the category search, its de-duplication, and its file.
#include "quorvel/core/fathomer/categories.hpp"
#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"

namespace quorvel::core::fathomer::testing {
namespace {

using CategoryScanTest = ScanTest;

TEST_F(CategoryScanTest, TableHasTwelveCategoriesAndThirtyNinePatterns) {
  std::size_t patterns = 0;
  // Adds up the search patterns over all categories.
  for (const Category& category : CATEGORY_PATTERNS()) patterns += category.patterns.size();
  EXPECT_EQ(CATEGORY_PATTERNS().size(), 12u);
  EXPECT_EQ(patterns, 39u);
  // Index 8 is "interfaces" in the order the scans write to patterns_searched; its patterns match
  // names starting with "I" or ending in "Interface" or "Contract".
  EXPECT_EQ(CATEGORY_PATTERNS()[8].patterns, (std::vector<std::string>{"I%", "%Interface", "%Contract"}));
}

TEST_F(CategoryScanTest, WritesTheFixedLayoutByteForByte) {
  // Each symbol tests one case. "IUserService" matches both services and interfaces.
  // "IPaymentInterface" matches two interface patterns but must appear once. "OrderDto" has no
  // file or line and carries an extra member. "IRepository" is an interface, so class-only
  // searches miss it.
  index(ready(),
        Json{{"search_symbols",
              Json::array({symbol("UserController", "a.UserController", "a/UserController.java", 3),
                           symbol("IUserService", "a.IUserService", "a/IUserService.java", 1),
                           symbol("IPaymentInterface", "p.IPaymentInterface", "p/IPayment.java", 2),
                           Json{{"name", "OrderDto"}, {"fqn", "m.OrderDto"}, {"kind", "class"}, {"extra", 1}},
                           symbol("IRepository", "r.IRepository", "r/IRepository.java", 4, "interface")})}},
        Json{{"get_components", Json{{"components", Json::array({Json{{"name", "api"}}})}}},
             {"get_dependencies", Json{{"dependencies", Json::array({Json{{"from", "api"}, {"to", "db"}}})}}}});
  ::quorvel::testing::ScopedCwd cwd(tmp_);
  // With "." as output folder, the reported path is the bare file name.
  const Json summary = category_scan("project", ".");
  // total_symbols is 5, the sum of the category counts. "IUserService" is counted once in each of
  // its two categories.
  EXPECT_EQ(summary, (Json{{"success", true},
                           {"categories_found", 4},
                           {"total_symbols", 5},
                           {"components", 1},
                           {"output", "category-patterns.json"}}));
  // Each symbol is written with the same five members and no others, so "extra" is dropped. The
  // missing file and line of "OrderDto" come out as null, and that null also enters the files
  // list.
  EXPECT_EQ(read(tmp_ / "category-patterns.json"), R"x({
  "categories": {
    "controllers": {
      "count": 1,
      "symbols": [
        {
          "name": "UserController",
          "fqn": "a.UserController",
          "file": "a/UserController.java",
          "line": 3,
          "kind": "class"
        }
      ],
      "files": [
        "a/UserController.java"
      ]
    },
    "services": {
      "count": 1,
      "symbols": [
        {
          "name": "IUserService",
          "fqn": "a.IUserService",
          "file": "a/IUserService.java",
          "line": 1,
          "kind": "class"
        }
      ],
      "files": [
        "a/IUserService.java"
      ]
    },
    "models": {
      "count": 1,
      "symbols": [
        {
          "name": "OrderDto",
          "fqn": "m.OrderDto",
          "file": null,
          "line": null,
          "kind": "class"
        }
      ],
      "files": [
        null
      ]
    },
    "interfaces": {
      "count": 2,
      "symbols": [
        {
          "name": "IUserService",
          "fqn": "a.IUserService",
          "file": "a/IUserService.java",
          "line": 1,
          "kind": "class"
        },
        {
          "name": "IPaymentInterface",
          "fqn": "p.IPaymentInterface",
          "file": "p/IPayment.java",
          "line": 2,
          "kind": "class"
        }
      ],
      "files": [
        "a/IUserService.java",
        "p/IPayment.java"
      ]
    }
  },
  "total_symbols": 5,
  "components": [
    {
      "name": "api"
    }
  ],
  "dependencies": [
    {
      "from": "api",
      "to": "db"
    }
  ],
  "patterns_searched": [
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
  ]
})x");

  // 39 searches for classes in pages of 100, then dependencies, then components.
  const auto calls = program_calls();
  // One availability call, 39 category searches, then the two project queries.
  ASSERT_EQ(calls.size(), 1u + 39u + 2u);
  // Each category search asks for classes, 100 at a time from offset 0.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"bramor-sondex", "query", "search-symbols", "--query", "%Controller",
                                                "--kind", "class", "--limit", "100", "--offset", "0"}));
  EXPECT_EQ(calls[40][2], "get-dependencies");
  EXPECT_EQ(calls[41][2], "get-components");
}

// De-duplication is by fully qualified name within one category; the entry lists the first 50
// and draws its files from all.
TEST_F(CategoryScanTest, CountsSymbolsAndFilesOfACategory) {
  // 120 Service classes spread over 60 files ("f0" to "f59", by i % 60), each at line i.
  Json symbols = Json::array();
  for (int i = 0; i < 120; ++i) {
    symbols.push_back(symbol("S" + std::to_string(i) + "Service", "x.S" + std::to_string(i),
                             "f" + std::to_string(i % 60) + ".java", i));
  }
  // Same fqn as the first one, so it is dropped and "again.java" never reaches the files list.
  symbols.push_back(symbol("S0Service", "x.S0", "again.java"));  // the same fqn again
  // Both names without an fqn end in "Manager" and land in services. They share the missing fqn,
  // so only the first one counts.
  symbols.push_back(Json{{"name", "NoFqnManager"}, {"file", ""}, {"kind", "class"}});
  symbols.push_back(Json{{"name", "NoFqnTooManager"}, {"file", "z.java"}, {"kind", "class"}});
  index(ready(), Json{{"search_symbols", symbols}});
  const Json summary = category_scan(project_, data_);
  EXPECT_EQ(summary["categories_found"], 1);
  // 120 distinct fqns plus the first fqn-less symbol give 121.
  EXPECT_EQ(summary["total_symbols"], 121);
  const Json services = read_json(data_ / "category-patterns.json")["categories"]["services"];
  EXPECT_EQ(services["count"], 121);
  ASSERT_EQ(services["symbols"].size(), 50u);
  // The listed symbols are the first 50 in arrival order, while count and files cover all 121.
  EXPECT_EQ(services["symbols"][49]["name"], "S49Service");
  // 60 distinct files of the 120, then "" of the first symbol without fqn; the second is dropped.
  ASSERT_EQ(services["files"].size(), 61u);
  // The files list is de-duplicated in arrival order, so "" comes last.
  EXPECT_EQ(services["files"].back(), "");
}

TEST_F(CategoryScanTest, AnIndexWithoutClassesStillWritesItsFile) {
  // The only symbol is an interface, so every class-only search comes back empty.
  index(ready(), Json{{"search_symbols", Json::array({symbol("IThing", "t.IThing", "t.java", 1, "interface")})}});
  // The output folder is two levels that do not exist yet, and the scan creates them.
  const Json summary = category_scan(project_, data_ / "new" / "deeper");
  EXPECT_EQ(summary["categories_found"], 0);
  EXPECT_EQ(summary["total_symbols"], 0);
  const Json data = read_json(data_ / "new" / "deeper" / "category-patterns.json");
  EXPECT_EQ(data["categories"], Json::object());
  EXPECT_EQ(data["components"], Json::array());
  EXPECT_EQ(data["dependencies"], Json::array());
}

// Failed searches add nothing; answers of another type than expected are read as absent and
// never miscounted.
TEST_F(CategoryScanTest, FailedAndMistypedAnswersAddNothing) {
  // Dependencies come as a string and components as a single object instead of arrays. Both must
  // be read as empty.
  index(ready(), Json{{"search_symbols", Json::array({symbol("UserController", "a.UserController", "a.java")})}},
        Json{{"get_dependencies", Json{{"dependencies", "api->db"}}},
             {"get_components", Json{{"components", Json{{"name", "api"}}}}}});
  // Status, then "%Controller" fails, "%Controllers" answers with symbols that are no records,
  // "%Handler" answers with a text in place of the list; the rest answer from the index.
  Json script = Json::array({Json::object(), Json{{"exit", 1}},
                             Json{{"answer", Json{{"symbols", Json::array({1, "x", nullptr})}, {"total_count", 3}}}},
                             Json{{"answer", Json{{"symbols", "UserController"}}}}});
  // The scripted answers run in call order from the first call; calls beyond the script fall back
  // to the index.
  program_script(script);
  const Json summary = category_scan(project_, data_);
  // "UserController" would be found only by the failed first search, so nothing is counted. With
  // an absolute data folder, the reported output is the absolute path.
  EXPECT_EQ(summary, (Json{{"success", true},
                           {"categories_found", 0},
                           {"total_symbols", 0},
                           {"components", 0},
                           {"output", (data_ / "category-patterns.json").string()}}));
  const Json data = read_json(data_ / "category-patterns.json");
  EXPECT_EQ(data["dependencies"], Json::array());
  EXPECT_EQ(data["components"], Json::array());
}

}  // namespace
}  // namespace quorvel::core::fathomer::testing
