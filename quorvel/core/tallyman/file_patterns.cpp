// The file pattern summary of the index's file list.
#include <algorithm>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/text.hpp"
#include "quorvel/core/tallyman/tallyman.hpp"

namespace quorvel::core::tallyman {

namespace {

constexpr std::size_t FALLBACK_TEST_PATTERNS = 5;

// The text member `key` of a file entry: none when absent or null; a TypeError when it holds
// anything but a text, so a number or a list never passes for a path or a language.
const std::string* optional_text(const Json& entry, std::string_view key) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return nullptr;
  if (!it->is_string()) {
    throw TypeError("File entry's \"" + std::string(key) + "\" is not a text: " + echo_repr(*it));
  }
  return &it->get_ref<const std::string&>();
}

}  // namespace

Json _extract_file_patterns(const Json& files, Platform platform) {
  if (!files.is_array()) throw TypeError("File list is not a list: " + echo_repr(files));
  OrderedCounter ext_counts;  // its keys are also the set of extensions
  OrderedCounter language_from_index;
  std::vector<std::string> test_files;

  for (const Json& entry : files) {
    if (!entry.is_object()) throw TypeError("File entry is not a map: " + echo_repr(entry));
    const std::string* path = optional_text(entry, "path");
    if (path == nullptr || path->empty()) continue;
    const std::string_view name = naming::file_name(*path, platform);
    if (const auto extension = naming::name_extension(name)) ext_counts.add(*extension);
    if (const std::string* language = optional_text(entry, "language"); language != nullptr && !language->empty()) {
      language_from_index.add(*language);
    }
    if (_is_test_file(name, platform)) test_files.push_back(*path);
  }

  std::vector<std::string> extensions;
  extensions.reserve(ext_counts.size());
  for (const auto& entry : ext_counts.entries()) extensions.push_back(entry.first);
  std::sort(extensions.begin(), extensions.end());  // byte order of UTF-8 is code-point order
  Json extension_list = Json::array();
  Json source_only = Json::array();
  for (const auto& extension : extensions) {
    if (!NON_SOURCE_EXTS().contains(extension)) source_only.push_back(extension);
    extension_list.push_back(extension);
  }

  Json languages = language_from_index.empty() ? _detect_all_languages(ext_counts)
                                               : _detect_languages_from_index(language_from_index);

  Json test_patterns = Json::array();
  for (auto& pattern : _detect_test_patterns(test_files, platform)) test_patterns.push_back(std::move(pattern));
  if (test_patterns.empty()) {
    for (std::size_t i = 0; i < FALLBACK_TEST_PATTERNS; ++i) test_patterns.push_back(std::string(TEST_PATTERNS()[i]));
  }

  Json summary = Json::object();
  summary["extensions"] = std::move(extension_list);
  summary["source_only"] = std::move(source_only);
  summary["languages"] = std::move(languages);
  summary["test_patterns"] = std::move(test_patterns);
  summary["test_file_count"] = test_files.size();
  return summary;
}

Json _extract_component_patterns(const Json& symbols) {
  return naming::count_component_patterns(symbols, naming::ENUMERATOR_LIMITS);
}

}  // namespace quorvel::core::tallyman
