// The pure rules of the configuration, test and quality scans.
#include "quorvel/core/fathomer/audit_rules.hpp"

#include <gtest/gtest.h>

namespace quorvel::core::fathomer {
namespace {

TEST(AuditRulesTest, ConfigGroupKeysComeFromTheGlob) {
  std::vector<std::string> keys;
  for (const auto& glob : CONFIG_PATTERNS()) keys.push_back(_config_group_key(glob));
  EXPECT_EQ(keys, (std::vector<std::string>{"*.json", "*.yaml", "*.yml", "*.toml", "*.env*", "*.ini", "*.cfg",
                                            "*.config", "config", "settings"}));
  EXPECT_EQ(_config_group_key("**/a/**/b/**"), "a/b");
  EXPECT_EQ(TEST_PATTERNS().size(), 15u);
  EXPECT_EQ(TEST_PATTERNS().front(), "**/test_*.py");
  EXPECT_EQ(TEST_PATTERNS().back(), "**/__tests__/**");
}

TEST(AuditRulesTest, QualityScoreDeductionsCapsAndGradeBounds) {
  struct Row {
    std::int64_t cycles;
    std::int64_t dead;
    std::int64_t score;
    const char* grade;
  };
  // From the rows, each cycle costs 10 up to 30 and each whole ten dead symbols cost 1, so 2
  // cycles and 105 dead give 100−20−10=70. The score never falls below 50 here. The grade bands
  // step at 90, 80, 70 and 60, so 89 is B and 59 is F.
  const Row rows[] = {
      {0, 0, 100, "A"},  {1, 9, 90, "A"},   {1, 10, 89, "B"},       {0, 199, 81, "B"}, {2, 0, 80, "B"},
      {2, 105, 70, "C"}, {2, 115, 69, "D"}, {3, 100, 60, "D"},      {3, 101, 60, "D"}, {3, 110, 59, "F"},
      {4, 250, 50, "F"}, {3, 200, 50, "F"}, {100, 100000, 50, "F"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.cycles) + " cycles, " + std::to_string(row.dead) + " dead");
    const Json record = _calculate_quality_score(row.cycles, row.dead);
    EXPECT_EQ(record.dump(), Json({{"score", row.score},
                                   {"grade", row.grade},
                                   {"issues", {{"circular_dependencies", row.cycles}, {"dead_code", row.dead}}}})
                                 .dump());
  }
}

// Keeps the first n items in order. An n larger than the array returns the whole array.
TEST(AuditRulesTest, FirstEntriesCutsKeepingOrder) {
  EXPECT_EQ(first_entries(Json::array({1, 2, 3}), 2), Json::array({1, 2}));
  EXPECT_EQ(first_entries(Json::array({1}), 20), Json::array({1}));
  EXPECT_EQ(first_entries(Json::array(), 0), Json::array());
}

}  // namespace
}  // namespace quorvel::core::fathomer
