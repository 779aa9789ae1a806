// The bound on whole-list paging: a daemon that keeps saying "has_more" with empty pages.
#include "quorvel/base/errors.hpp"
#include "test_support.hpp"

namespace linkwire_test {
namespace {

// Answers every page from `page_of(page number)`; counts the pages asked for.
class ScriptedPages : public ::testing::Test {
 protected:
  TempDir temp;
  std::unique_ptr<FakeDaemon> daemon = FakeDaemon::unix_socket(temp.path() / "d.sock", FixtureIndex{});
  MCPClient client = client_for(daemon->address());

  void answer_pages(std::function<Json(std::int64_t page)> page_of) {
    daemon->set_handler([page_of = std::move(page_of)](const Json& request) -> std::optional<std::string> {
      const auto& arguments = request["params"]["arguments"];
      const std::int64_t page = arguments["offset"].get<std::int64_t>() / arguments["limit"].get<std::int64_t>();
      return quorvel::testing::tool_reply(request, page_of(page)).dump();
    });
  }
};

Json page(int items, bool has_more) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) list.push_back(Json{{"name", "S" + std::to_string(i)}});
  return Json{{"symbols", list}, {"has_more", has_more}};
}

TEST_F(ScriptedPages, EndlessEmptyPagesStopWithAnErrorThatIsNoClientError) {
  answer_pages([](std::int64_t) { return page(0, true); });
  const std::string message = error_text<quorvel::Error>([&] {
    run_sync(client.search_symbols_all("%", Json{{"kind", "class"}}));
  });
  EXPECT_EQ(message,
            "search_symbols: the daemon sent 1000 empty pages in a row that still say has_more (last offset 99900); "
            "stopped paging");
  EXPECT_EQ(daemon->connections(), 1000u);
}

TEST_F(ScriptedPages, ItemsInBetweenRestartTheCount) {
  // 999 empty pages, one item, 999 empty pages, then the end: nothing stops early.
  answer_pages([](std::int64_t n) {
    if (n == 999) return page(1, true);
    return page(0, n < 1999);
  });
  const Json symbols = run_sync(client.search_symbols_all("%"));
  EXPECT_EQ(symbols.size(), 1u);
  EXPECT_EQ(daemon->connections(), 2000u);
}

}  // namespace
}  // namespace linkwire_test
