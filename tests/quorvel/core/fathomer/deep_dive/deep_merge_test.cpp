// How a call's analysis is folded into the deep-dive file's earlier entries.
#include "quorvel/core/fathomer/deep_merge.hpp"

#include <gtest/gtest.h>

namespace quorvel::core::fathomer {
namespace {

// Parses a JSON literal for the rows below.
Json parse(const char* text) { return Json::parse(text); }

TEST(DeepMergeTest, MapsMergeRecursivelyEverythingElseIsReplaced) {
  struct Row {
    const char* name;
    const char* base;
    const char* updates;
    const char* merged;
  };
  const Row rows[] = {
      {"new member goes last", R"({"a": 1, "b": 2})", R"({"c": 3, "a": 9})", R"({"a": 9, "b": 2, "c": 3})"},
      {"nested maps merge", R"({"impact": {"affected": [1], "tests": [2]}})", R"({"impact": {"affected": [3]}})",
       R"({"impact": {"affected": [3], "tests": [2]}})"},
      {"lists are replaced, never joined", R"({"symbols": [1, 2]})", R"({"symbols": [3]})", R"({"symbols": [3]})"},
      {"map replaces a non-map", R"({"x": 1})", R"({"x": {"y": 2}})", R"({"x": {"y": 2}})"},
      {"non-map replaces a map", R"({"x": {"y": 2}})", R"({"x": null})", R"({"x": null})"},
      {"empty updates", R"({"x": 1})", R"({})", R"({"x": 1})"},
  };
  // Each row checks the merged result and that neither input was changed.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Json base = parse(row.base);
    const Json updates = parse(row.updates);
    const Json merged = _deep_merge(base, updates);
    // Comparing dumped text also checks member order, such as new members coming last.
    EXPECT_EQ(merged.dump(), parse(row.merged).dump());
    EXPECT_EQ(base, parse(row.base)) << "base unchanged";
    EXPECT_EQ(updates, parse(row.updates)) << "updates unchanged";
  }
}

TEST(DeepMergeTest, LargeMapsMergeInOrderLikeSmallOnes) {
  // Past a few dozen keys the merge indexes them; order and results must not change with that.
  Json base = Json::object();
  Json updates = Json::object();
  Json expected = Json::object();
  // Keys k0 to k299 have both members; updates overwrite k250 to k399 with "v" only.
  for (int i = 0; i < 300; ++i) base["k" + std::to_string(i)] = Json{{"v", i}, {"keep", true}};
  for (int i = 250; i < 400; ++i) updates["k" + std::to_string(i)] = Json{{"v", -i}};
  for (int i = 0; i < 400; ++i) {
    // Below 250 the base survives whole. From 250 to 299 "v" is replaced and "keep" kept. From 300
    // up the update's value is added after the base keys.
    Json entry = i < 250 ? Json{{"v", i}, {"keep", true}} : i < 300 ? Json{{"v", -i}, {"keep", true}} : Json{{"v", -i}};
    expected["k" + std::to_string(i)] = entry;
  }
  // Equal dumps require the 400 keys in base order followed by the new ones.
  EXPECT_EQ(_deep_merge(base, updates).dump(), expected.dump());
}

TEST(MergeDictSectionTest, OldEntriesKeepTheirPlaceNewOnesFollow) {
  const Json existing = parse(R"({"files": {"a.py": {"path": "a.py", "imports": {"i": 1}, "symbols": [1, 2]},
                                             "b.py": {"path": "b.py"}},
                                  "other": 1})");
  // a.py analysed again: its imports query failed this time, its symbols changed.
  const Json fresh = parse(R"({"files": {"c.py": {"path": "c.py"},
                                          "a.py": {"path": "a.py", "symbols": [3], "tests": {"t": 1}}},
                               "symbols": {}})");
  // The count is the number of keys present in both sections: a.py only.
  const auto [files, count] = _merge_dict_section(existing, fresh, "files");
  EXPECT_EQ(count, 1u);
  // a.py keeps its place and merges member by member: the old imports survive and the symbols list
  // is replaced. c.py, new, follows b.py.
  EXPECT_EQ(files.dump(), parse(R"({"a.py": {"path": "a.py", "imports": {"i": 1}, "symbols": [3], "tests": {"t": 1}},
                                    "b.py": {"path": "b.py"}, "c.py": {"path": "c.py"}})")
                              .dump());
  EXPECT_EQ(existing["files"]["a.py"]["symbols"], parse("[1, 2]")) << "existing unchanged";

  // The existing data has no "symbols" section, so the fresh one is taken as it is and nothing
  // counts as merged.
  const auto [symbols, none] = _merge_dict_section(existing, fresh, "symbols");
  EXPECT_EQ(symbols, Json::object()) << "no old section: the new one";
  EXPECT_EQ(none, 0u);
  const auto [missing, zero] = _merge_dict_section(Json::object(), Json::object(), "files");
  EXPECT_EQ(missing, Json::object());
  EXPECT_EQ(zero, 0u);

  Json movable = existing;
  // The moved-from overload must give the same section and count as the copying one.
  const auto [moved, moved_count] = _merge_dict_section(std::move(movable), fresh, "files");
  EXPECT_EQ(moved, files);
  EXPECT_EQ(moved_count, count);
}

TEST(MergeDictSectionTest, ManyEntriesCountEachAnalysedAgainOnce) {
  Json existing = {{"symbols", Json::object()}};
  Json fresh = {{"symbols", Json::object()}};
  // s0 to s1999 exist; the fresh section holds s1000 to s2999, so 1000 keys overlap.
  for (int i = 0; i < 2000; ++i) existing["symbols"]["s" + std::to_string(i)] = Json{{"fqn", i}};
  for (int i = 1000; i < 3000; ++i) fresh["symbols"]["s" + std::to_string(i)] = Json{{"fqn", i}, {"new", true}};
  const auto [merged, count] = _merge_dict_section(existing, fresh, "symbols");
  EXPECT_EQ(count, 1000u);
  ASSERT_EQ(merged.size(), 3000u);
  std::size_t position = 0;
  // Merged keys must run s0 to s2999 in order, and only those from s1000 on carry the fresh "new"
  // member.
  for (const auto& [key, value] : merged.items()) {
    EXPECT_EQ(key, "s" + std::to_string(position));
    EXPECT_EQ(value.contains("new"), position >= 1000);
    ++position;
  }
}

TEST(DeepDiveLayoutTest, OnlyMapsOfMapsCanBeMerged) {
  struct Row {
    const char* text;
    bool mergeable;
  };
  // Accepted files are JSON objects whose "files" and "symbols" members, where present, map each
  // key to an object. Extra top-level members are allowed, while lists, null, scalars and non-map
  // entries are not.
  const Row rows[] = {{R"({"files": {}, "symbols": {}})", true},
                      {R"({})", true},
                      {R"({"files": {"a": {}}, "extra": 1})", true},
                      {R"([])", false},
                      {R"("text")", false},
                      {R"({"files": []})", false},
                      {R"({"symbols": {"a": 1}})", false},
                      {R"({"files": null})", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(is_deep_dive_layout(parse(row.text)), row.mergeable);
  }
}

}  // namespace
}  // namespace quorvel::core::fathomer
