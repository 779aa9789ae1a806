// Paged queries: one request per page, through the program or the daemon, merged into one list.
#include <exception>
#include <functional>
#include <new>

#include "quorvel/base/errors.hpp"
#include "quorvel/base/json.hpp"
#include "quorvel/core/wayfinder/sondex_discovery.hpp"

namespace quorvel::core::wayfinder {
namespace {

// One fetched page: the page answer, or the failure map that ends the query.
struct Page {
  bool ok = false;
  Json value;
};

Json failure(std::string error) { return Json{{"success", false}, {"error", std::move(error)}}; }

// The shared paging rule. `fetch` gets the page arguments with the current offset set.
Json paginate(const Json& args, int limit, const std::string& result_key,
              const std::function<Page(const Json& page_args)>& fetch) {
  Json page_args = (args.is_object() && !args.empty()) ? args : Json::object();
  page_args["limit"] = limit;
  Json merged = Json::array();
  Json total_count = 0;
  long long offset = 0;
  for (int page_no = 0; page_no < MAX_PAGES; ++page_no) {
    page_args["offset"] = offset;
    Page page = fetch(page_args);
    if (!page.ok) return std::move(page.value);
    Json& answer = page.value;
    // A page that is not a map or whose list is not a list cannot be merged: report it
    // instead of guessing at its items.
    if (!answer.is_object()) return failure("Invalid page response: expected a JSON object");
    auto items = answer.find(result_key);
    std::size_t count = 0;
    if (items != answer.end() && !items->is_null()) {
      if (!items->is_array()) return failure("Invalid page response: '" + result_key + "' is not a list");
      count = items->size();
      for (Json& item : *items) merged.push_back(std::move(item));
    }
    auto total = answer.find("total_count");
    total_count = total != answer.end() ? *total : Json(count);
    auto has_more = answer.find("has_more");
    if (has_more == answer.end() || !truthy(*has_more) || count == 0) break;
    offset += static_cast<long long>(count);
  }
  const std::size_t fetched = merged.size();
  // An ordered map keeps its members in a vector of pairs with a constant key, and growing that
  // vector copies every member: with the whole list in it, the copy would double the peak.
  Json data = Json::object();
  data.get_ref<Json::object_t&>().reserve(3);
  data[result_key] = std::move(merged);
  data["total_count"] = std::move(total_count);
  data["fetched_count"] = fetched;
  Json result = Json::object();
  result.get_ref<Json::object_t&>().reserve(2);
  result["success"] = true;
  result["data"] = std::move(data);
  return result;
}

}  // namespace

Json SondexDiscovery::_paginate_query(const std::string& tool, const Json& args, int limit,
                                      const std::string& result_key) {
  return paginate(args, limit, result_key, [&](const Json& page_args) {
    Json result = _run_query(tool, page_args);
    auto success = result.find("success");
    if (success == result.end() || !truthy(*success)) return Page{false, std::move(result)};
    auto data = result.find("data");
    return Page{true, data != result.end() ? std::move(*data) : Json()};
  });
}

Json SondexDiscovery::_paginate_mcp_query(const std::string& tool, const Json& args, int limit,
                                          const std::string& result_key) {
  DaemonClient* client = nullptr;
  try {
    client = &_get_linkwire();
  } catch (const DaemonClientError& e) {
    return failure(e.what());
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the command, it does not fail one query
  } catch (const std::exception& e) {
    return failure("MCP call failed: " + user_message(e));
  }
  return paginate(args, limit, result_key, [&](const Json& page_args) {
    try {
      return Page{true, client->call_tool(tool, page_args)};
    } catch (const DaemonClientError& e) {
      return Page{false, failure(e.what())};
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      return Page{false, failure("MCP call failed: " + user_message(e))};
    }
  });
}

}  // namespace quorvel::core::wayfinder
