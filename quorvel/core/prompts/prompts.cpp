#include "quorvel/core/prompts/prompts.hpp"

#include <map>

namespace quorvel::core::prompts {

namespace {
std::map<std::string, std::vector<std::string>, std::less<>>& overrides() {
  static std::map<std::string, std::vector<std::string>, std::less<>> table;
  return table;
}
}  // namespace

std::vector<std::string> get_stage_order(std::string_view command) {
  if (auto it = overrides().find(command); it != overrides().end()) return it->second;
  // Until the workflow tables answer for themselves, the first stage of each feature prompt.
  static const std::map<std::string, std::vector<std::string>, std::less<>> kOrder = {
      {"specify", {"01-initialization"}},
      {"plan", {"01-initialization"}},
      {"tasks", {"01-initialization"}},
      {"implement", {"01-initialization"}},
  };
  auto it = kOrder.find(command);
  return it == kOrder.end() ? std::vector<std::string>{} : it->second;
}

void set_stage_order_for_testing(std::string_view command, std::optional<std::vector<std::string>> order) {
  if (order) {
    overrides().insert_or_assign(std::string(command), std::move(*order));
  } else if (auto it = overrides().find(command); it != overrides().end()) {
    overrides().erase(it);
  }
}

}  // namespace quorvel::core::prompts
