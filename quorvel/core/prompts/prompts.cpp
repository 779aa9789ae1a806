#include "quorvel/core/prompts/prompts.hpp"

#include <map>

namespace quorvel::core::prompts {

std::vector<std::string> get_stage_order(std::string_view command) {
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

}  // namespace quorvel::core::prompts
