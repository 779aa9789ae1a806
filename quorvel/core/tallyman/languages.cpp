// Language summaries, from the index's language names or from extension counts.
#include <algorithm>

#include "quorvel/core/tallyman/tallyman.hpp"

namespace quorvel::core::tallyman {

namespace {

using Entry = OrderedCounter::Entry;

// {"primary", "detected", "distribution"} of (name, count) pairs already in first-seen order.
Json summary_of(std::vector<Entry> languages) {
  std::stable_sort(languages.begin(), languages.end(),
                   [](const Entry& a, const Entry& b) { return a.second > b.second; });
  Json detected = Json::array();
  Json distribution = Json::object();
  for (const auto& [name, count] : languages) {
    detected.push_back(name);
    distribution[name] = count;
  }
  Json summary = Json::object();
  summary["primary"] = languages.empty() ? std::string("unknown") : languages.front().first;
  summary["detected"] = std::move(detected);
  summary["distribution"] = std::move(distribution);
  return summary;
}

}  // namespace

Json _detect_languages_from_index(const OrderedCounter& lang_counts) {
  std::vector<Entry> programming;
  for (const auto& entry : lang_counts.entries()) {
    if (!NON_PROGRAMMING_LANGUAGES().contains(naming::unicode_lower(entry.first))) programming.push_back(entry);
  }
  // Only non-programming names: they are all the index tells, so they are reported.
  if (programming.empty()) programming.assign(lang_counts.entries().begin(), lang_counts.entries().end());
  return summary_of(std::move(programming));
}

Json _detect_all_languages(const OrderedCounter& ext_counts) {
  OrderedCounter languages;
  for (const auto& [extension, count] : ext_counts.entries()) {
    if (NON_SOURCE_EXTS().contains(extension)) continue;
    if (const auto language = language_of_extension(naming::unicode_lower(extension))) languages.add(*language, count);
  }
  return summary_of({languages.entries().begin(), languages.entries().end()});
}

}  // namespace quorvel::core::tallyman
