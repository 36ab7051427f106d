#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "../store/store_fixture.hpp"
#include "../support/damaged_file.hpp"
#include "../support/temp_db.hpp"
#include "analysis/classifier.hpp"
#include "app/bridge.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "jobs/crawl_jobs.hpp"
#include "store/crawl_store.hpp"
#include "store/row_index.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::page_row;

CommandResult call_tree(Dispatcher& d, const std::string& name, std::string_view args) {
  auto parsed = parse_json(args);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  std::promise<CommandResult> answer;
  auto answered = answer.get_future();
  d.dispatch(name, std::move(parsed).value(), [&](CommandResult r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
  return answered.get();
}

// The same call with its arguments as text, the way the bridge and the
// window hand them over.
CommandResult call_text(Dispatcher& d, const std::string& name, std::string args) {
  auto read = JsonArgsText::read(std::move(args));
  EXPECT_TRUE(read.ok()) << read.error();
  std::promise<CommandResult> answer;
  auto answered = answer.get_future();
  d.dispatch(name, std::move(read).value(), [&](CommandResult r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
  return answered.get();
}

// The host's command bridge on a loopback port over the dispatcher, for
// calls that go through HTTP as the page's do.
class HostBridge {
 public:
  explicit HostBridge(Dispatcher& d) : bridge_(d, hub_, "secret-token") {
    auto port = bridge_.bind(0);
    if (!port.ok()) {
      ADD_FAILURE() << port.error();
      return;
    }
    server_ = std::thread([this] { bridge_.serve(); });
    client_.emplace("127.0.0.1", *port);
  }
  ~HostBridge() {
    bridge_.stop();
    if (server_.joinable()) server_.join();
  }
  httplib::Result post(const std::string& command, const std::string& body) {
    if (!client_) return httplib::Result(nullptr, httplib::Error::Connection);
    return client_->Post("/invoke/" + command, {{"Authorization", "Bearer secret-token"}}, body, "application/json");
  }

 private:
  EventHub hub_;
  CommandBridge bridge_;
  std::thread server_;
  std::optional<httplib::Client> client_;
};

TEST(StoreCommands, SaveThenPageListAndFindings) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);

  // One classified row in object form, one unclassified row in the
  // 14-element array form: saving classifies the second, so both are in
  // "Internal" as load_crawl returns them.
  auto saved = call_tree(d, "save_crawl", R"({"projectId":"p1","startUrl":"https://s.test/","rows":[
      {"url":"https://s.test/b","status":200,"contentType":"text/html","title":"","description":"",
       "h1":"","canonical":"","wordCount":0,"depth":0,"internalLinks":0,"externalLinks":0,
       "indexability":"Indexable","tabs":["Internal"],"issues":{"H1":["Missing H1"]}},
      ["https://s.test/a",404,"text/html","","","","","",0,1,0,0,0,"Non-indexable: 404"]]})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string id = *saved;

  auto page =
      call_tree(d, "load_crawl_page", R"({"crawlId":)" + id + R"(,"tab":"Internal","issueFilter":"all","query":"",
                       "sort":"address","direction":"desc","segment":"","offset":0,"limit":0})");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->rfind(R"({"rows":[{"url":"https://s.test/b",)", 0), 0u) << *page;
  EXPECT_NE(page->find(R"(],"total":2})"), std::string::npos) << *page;

  auto missing = call_tree(d, "load_crawl_page", R"({"crawlId":1,"tab":"Internal"})");
  EXPECT_FALSE(missing.ok());

  auto findings = call_tree(d, "sync_analysis_findings", R"({"projectId":"p1","findings":[
      ["Performance","Slow LCP","High","Cache it.",["https://s.test/a"],null,null,null]]})");
  ASSERT_TRUE(findings.ok()) << findings.error();
  auto list = call_tree(d, "list_crawls", R"({"projectId":"p1"})");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_NE(list->find(R"("id":"Performance::Slow LCP")"), std::string::npos);
  EXPECT_NE(list->find(R"("id":"H1::Missing H1")"), std::string::npos);

  auto requirements = call_tree(d, "load_requirements_summary", R"({"projectId":"p1"})");
  ASSERT_TRUE(requirements.ok()) << requirements.error();
  EXPECT_EQ(requirements->rfind(
                R"({"urlCount":2,"results":[{"name":"Successful indexable response","urls":["https://s.test/a"]})", 0),
            0u)
      << *requirements;

  ASSERT_TRUE(call_tree(d, "delete_crawl", R"({"crawlId":)" + id + "}").ok());
  auto latest = call_tree(d, "load_latest_crawl", R"({"projectId":"p1"})");
  ASSERT_TRUE(latest.ok()) << latest.error();
  EXPECT_EQ(*latest, "[]");
}

// A whole-crawl read holds neither the one executor of quick commands nor
// the shared connection: with load_crawl's answer held back (its reply does
// not return until the others have answered), the crawl's progress, a store
// command and one URL's incoming links are all answered. Were load_crawl a
// quick command, or did it hold the shared lock, they would wait behind it and
// the wait below would run out.
TEST(StoreCommands, WholeCrawlReadsHoldUpNoOtherCommand) {
  testing_support::TempDb t;
  CrawlJobs jobs;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr, &jobs}, 1);
  auto saved = call_tree(d, "save_crawl", R"({"projectId":"p1","startUrl":"https://s.test/","rows":[
      ["https://s.test/",200,"text/html","","","","","",0,0,1,0,0,"Indexable"],
      {"url":"https://s.test/a","status":200,"contentType":"text/html","title":"","description":"",
       "h1":"","canonical":"","wordCount":0,"depth":1,"internalLinks":1,"externalLinks":0,
       "indexability":"Indexable","outgoingUrls":["https://s.test/b/","https://s.test/"]},
      {"url":"https://s.test/b","status":301,"contentType":"text/html","title":"","description":"",
       "h1":"","canonical":"","wordCount":0,"depth":1,"internalLinks":1,"externalLinks":0,
       "indexability":"Non-indexable: 301","outgoingUrls":["https://s.test/b"]}]})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string id = *saved;

  // Lets the held answers go, at the latest when the test ends (before the
  // dispatcher joins their threads).
  struct Release {
    std::promise<void> promise;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { now(); }
  } others_answered;
  std::shared_future<void> release = others_answered.promise.get_future().share();
  std::promise<CommandResult> whole;
  auto whole_answer = whole.get_future();
  for (const char* name : {"load_crawl", "load_latest_crawl"}) {
    const std::string args = std::string(name) == "load_crawl" ? R"({"crawlId":)" + id + "}" : R"({"projectId":"p1"})";
    d.dispatch(name, std::move(parse_json(args)).value(), [&, release, name](CommandResult r) {
      release.wait();
      if (std::string(name) == "load_crawl") whole.set_value(std::move(r));
    });
  }

  auto progress = call_tree(d, "get_crawl_progress", R"({"projectId":"p1"})");
  ASSERT_TRUE(progress.ok()) << progress.error();
  auto views = call_tree(d, "list_crawl_views", R"({"projectId":"p1"})");
  ASSERT_TRUE(views.ok()) << views.error();
  EXPECT_NE(views->find(R"("urlCount":3)"), std::string::npos) << *views;
  auto incoming = call_tree(d, "load_incoming_links",
                            R"({"crawlId":)" + id + R"(,"url":"https://s.test/b","offset":0,"limit":10})");
  ASSERT_TRUE(incoming.ok()) << incoming.error();
  EXPECT_EQ(*incoming, R"({"rows":[{"url":"https://s.test/a","status":200,"indexability":"Indexable","position":1},)"
                       R"({"url":"https://s.test/b","status":301,"indexability":"Non-indexable: 301","position":2}],)"
                       R"("total":2})");
  EXPECT_NE(whole_answer.wait_for(0s), std::future_status::ready);

  others_answered.now();
  ASSERT_EQ(whole_answer.wait_for(60s), std::future_status::ready);
  auto rows = whole_answer.get();
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_NE(rows->find(R"("url":"https://s.test/b")"), std::string::npos);
}

// The answer of a streamed call, its pieces joined.
CommandResult call_streamed(Dispatcher& d, const std::string& name, std::string_view args) {
  std::promise<StreamedResult> answer;
  auto answered = answer.get_future();
  d.dispatch_streamed(name, std::move(parse_json(args)).value(),
                      [&](StreamedResult r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
  StreamedResult result = answered.get();
  if (!result.ok()) return Error{result.error()};
  if (!result->pieces) return std::move(result->text);
  std::string out;
  TRY(write_pieces(out, result->pieces));
  return out;
}

// load_crawl and load_latest_crawl answer exactly the rows the stored crawl
// loads as, whether its rows' stored texts are sent as they are (a crawl
// saved whole: unclassified rows classified and duplicates marked before
// they were stored) or read, derived again and written (a crawl stored with
// a row loading classifies, one whose row was rewritten in place); through
// the window's whole answer and the bridge's pieces alike.
TEST(StoreCommands, WholeCrawlAnswersAreTheRowsAsLoaded) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 3000; ++i) {
    CrawlRow row;
    row.url = "https://s.test/p" + std::to_string(i);
    row.status = i % 97 == 0 ? 404 : 200;
    row.contentType = "text/html";
    row.title = i % 5 == 0 ? "" : "Titel \"é\" \x01 " + std::to_string(i);
    row.wordCount = static_cast<std::uint64_t>(i * 7);
    row.indexability = row.status == 200 ? "Indexable" : "Non-indexable: 404";
    row.contentHash = i % 50 == 0 ? "twin" : "h" + std::to_string(i);
    if (i % 3 == 0) row = classify_crawl_row(std::move(row));  // the others are saved unclassified
    rows.push_back(std::move(row));
  }
  auto saved = save_crawl(t.db(), "p1", "https://s.test/", rows);
  ASSERT_TRUE(saved.ok()) << saved.error();
  auto as_stored = stored_row_texts(t.db(), *saved);
  ASSERT_TRUE(as_stored.ok()) << as_stored.error();
  EXPECT_TRUE(as_stored->has_value());
  as_stored = Result<std::optional<StoredRowTexts>>(std::optional<StoredRowTexts>{});

  // Stored as given: loading classifies the unclassified rows.
  std::int64_t unsettled = 0;
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    auto stored = store_crawl(**conn, "p2", "https://s.test/", rows);
    ASSERT_TRUE(stored.ok()) << stored.error();
    unsettled = *stored;
  }
  auto unmarked = stored_row_texts(t.db(), unsettled);
  ASSERT_TRUE(unmarked.ok()) << unmarked.error();
  EXPECT_FALSE(unmarked->has_value());

  auto expect_answers_as_loaded = [&](std::int64_t id, const std::string& project) {
    auto loaded = load_crawl_rows(t.db(), id);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    std::string expected;
    ResultWriter<std::vector<CrawlRow>>::write(expected, *loaded);
    const std::string by_id = R"({"crawlId":)" + std::to_string(id) + "}";
    const std::string by_project = R"({"projectId":")" + project + R"("})";
    for (const auto& [name, args] : {std::pair{"load_crawl", by_id}, std::pair{"load_latest_crawl", by_project}}) {
      auto whole = call_tree(d, name, args);
      ASSERT_TRUE(whole.ok()) << whole.error();
      EXPECT_TRUE(*whole == expected) << name << " whole, crawl " << id;
      auto pieces = call_streamed(d, name, args);
      ASSERT_TRUE(pieces.ok()) << pieces.error();
      EXPECT_TRUE(*pieces == expected) << name << " in pieces, crawl " << id;
    }
  };
  expect_answers_as_loaded(*saved, "p1");
  expect_answers_as_loaded(unsettled, "p2");

  // load_crawl_page answers the page read_crawl_page reads, as the record
  // writer writes it, whether its rows' texts are sent as stored (a marked
  // crawl) or read and written again.
  auto expect_pages_as_read = [&](std::int64_t id, bool as_stored) {
    struct PageCase {
      const char *tab, *query, *sort, *direction, *segment;
      std::uint64_t offset, limit;
    };
    const PageCase cases[] = {{"Internal", "", "", "asc", "", 0, 100},
                              {"Internal", "", "words", "desc", "", 120, 100},
                              {"Internal", "\u00c9", "address", "asc", "", 0, 50},
                              {"Internal", "p1", "", "desc", "issues", 3, 500},
                              {"Internal", "/p29", "status", "asc", "nonindexable", 0, 10},
                              {"Internal", "", "", "asc", "", 2990, 100},
                              {"Internal", "", "", "asc", "", 5000, 100},
                              {"Internal", "no such text", "", "asc", "", 0, 100},
                              {"No such tab", "", "", "asc", "", 0, 100}};
    for (const PageCase& c : cases) {
      const std::string args = R"({"crawlId":)" + std::to_string(id) + R"(,"tab":")" + c.tab +
                               R"(","issueFilter":"all","query":")" + c.query + R"(","sort":")" + c.sort +
                               R"(","direction":")" + c.direction + R"(","segment":")" + c.segment + R"(","offset":)" +
                               std::to_string(c.offset) + R"(,"limit":)" + std::to_string(c.limit) + "}";
      SCOPED_TRACE(args);
      const CrawlPageRequest request{id, c.tab, "all", c.query, c.sort, c.direction, c.segment, c.offset, c.limit};
      std::string expected;
      {
        auto conn = t.db().lock();
        ASSERT_TRUE(conn.ok());
        auto page = read_crawl_page(**conn, request);
        ASSERT_TRUE(page.ok()) << page.error();
        ResultWriter<CrawlPage>::write(expected, *page);
        auto stored = read_crawl_page_as_stored(**conn, request);
        ASSERT_TRUE(stored.ok()) << stored.error();
        EXPECT_EQ(stored->has_value(), as_stored);
      }
      auto answer = call_tree(d, "load_crawl_page", args);
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_TRUE(*answer == expected) << *answer << "\n" << expected;
    }
  };
  expect_pages_as_read(*saved, true);
  expect_pages_as_read(unsettled, false);

  // A row rewritten in place (as a retest does) with the content of another:
  // loading marks that one a duplicate too.
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(unmark_rows_as_loaded(**conn, *saved).ok());
    CrawlRow twin = classify_crawl_row(rows[7]);
    twin.contentHash = "h8";
    ASSERT_TRUE((*conn)
                    ->execute("UPDATE crawl_rows SET row_json=?2 WHERE crawl_id=?1 AND position=7", *saved,
                              crawl_row_to_json(twin))
                    .ok());
  }
  auto rewritten = stored_row_texts(t.db(), *saved);
  ASSERT_TRUE(rewritten.ok()) << rewritten.error();
  EXPECT_FALSE(rewritten->has_value());
  expect_pages_as_read(*saved, false);
  auto p3 = save_crawl(t.db(), "p3", "https://s.test/", {});
  ASSERT_TRUE(p3.ok());
  expect_answers_as_loaded(*p3, "p3");
  ASSERT_TRUE(call_tree(d, "delete_crawl", R"({"crawlId":)" + std::to_string(*p3) + "}").ok());
  expect_answers_as_loaded(*saved, "p1");
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows_as_loaded WHERE crawl_id=?1", *p3), 0);
}

// Every reader of a crawl's stored rows tells a damaged row text from a
// sound one by the same rule: a text that is not JSON, JSON that is neither
// an object nor an array that reads as a row, a text cut short, invalid
// UTF-8 and an escaped lone surrogate are left out, whether the rows are sent
// as stored or read and written again, whole, a page or chosen fields at a
// time. The answer stays valid JSON with the other rows in order, and a
// page's or a run's total still counts the row. A sound row with an integer
// beyond 64 bits is kept, and so is a row in the array form, answered in the
// object form.
TEST(StoreCommands, ReadersLeaveOutTheSameDamagedRowTexts) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(classify_crawl_row(page_row("https://s.test/p" + std::to_string(i))));
  rows[4].responseTimeMs = u128{1} << 100;
  auto saved = save_crawl(t.db(), "p1", "https://s.test/", rows);
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string id = std::to_string(*saved);
  auto as_stored = stored_row_texts(t.db(), *saved);
  ASSERT_TRUE(as_stored.ok() && as_stored->has_value()) << "the rows are not sent as stored";
  as_stored = Result<std::optional<StoredRowTexts>>(std::optional<StoredRowTexts>{});
  const std::string sound =
      t.value<std::string>("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 AND position=2", *saved);
  ASSERT_NE(sound.find(R"("title":")"), std::string::npos);
  auto in_title = [&](std::string_view inserted) {
    std::string text = sound;
    text.insert(text.find(R"("title":")") + 9, inserted);
    return text;
  };

  const std::string page_args = R"({"crawlId":)" + id +
                                R"(,"tab":"Internal","issueFilter":"all","query":"",)"
                                R"("sort":"","direction":"asc","segment":"","offset":0,"limit":10})";
  struct Call {
    const char* name;
    std::string args;
  };
  const Call calls[] = {{"load_crawl", R"({"crawlId":)" + id + "}"},
                        {"load_latest_crawl", R"({"projectId":"p1"})"},
                        {"load_crawl_page", page_args},
                        {"load_crawl_fields", R"({"crawlId":)" + id + R"(,"fields":["url"],"offset":0,"limit":10})"}};
  // The answer's row addresses (a run of fields has each row's values in
  // a list), or a failure when it is not valid JSON.
  auto addresses = [](const std::string& answer) -> Result<std::vector<std::string>> {
    TRY_ASSIGN(JsonValue parsed, parse_json(answer));
    const JsonValue* list = parsed.is_object() ? parsed.find("rows") : &parsed;
    if (list == nullptr || !list->is_array()) return Error{"no row list"};
    std::vector<std::string> urls;
    for (const JsonValue& row : list->array_items()) {
      urls.push_back(row.is_array() ? row.array_items().at(0).string() : row.find("url")->string());
    }
    return urls;
  };
  const std::vector<std::string> readable = {"https://s.test/p0", "https://s.test/p1", "https://s.test/p3",
                                             "https://s.test/p4"};
  const std::vector<std::string> every = {"https://s.test/p0", "https://s.test/p1", "https://s.test/p2",
                                          "https://s.test/p3", "https://s.test/p4"};
  // The array form: positions 0 to 13 (through indexability) are enough.
  const std::string array_form =
      R"(["https://s.test/p2",200,"text/html","Array title","","Array heading","","",12,1,0,0,0,"Indexable"])";
  const std::pair<const char*, std::string> damages[] = {
      {"not JSON", "this is no row at all"},
      {"an array too short for a row", R"(["https://s.test/p2",200,"text/html"])"},
      {"an array of a string where a count belongs",
       R"(["https://s.test/p2",200,"text/html","t","","h","","","many",1,0,0,0,"Indexable"])"},
      {"JSON that is neither object nor array", R"("https://s.test/p2")"},
      {"cut short", sound.substr(0, sound.size() / 2)},
      {"invalid UTF-8", in_title("\xff\xfe")},
      {"an escaped lone surrogate", in_title("\\ud800")},
      {"an escaped lone trailing surrogate", in_title("\\udc00 ")},
  };
  struct Form {
    const char* what;
    std::string text;
    const std::vector<std::string>& answered;
  };
  std::vector<Form> forms;
  for (const auto& [what, text] : damages) forms.push_back({what, text, readable});
  forms.push_back({"the array form", array_form, every});
  for (const bool marked : {true, false}) {
    if (!marked) t.exec("DELETE FROM crawl_rows_as_loaded WHERE crawl_id=?1", *saved);
    for (const auto& [what, text, answered] : forms) {
      t.exec("UPDATE crawl_rows SET row_json=?2 WHERE crawl_id=?1 AND position=2", *saved, text);
      for (const Call& call : calls) {
        SCOPED_TRACE(std::string(what) + ", " + call.name + (marked ? ", sent as stored" : ", read again"));
        for (bool streamed : {false, true}) {
          auto answer = streamed ? call_streamed(d, call.name, call.args) : call_tree(d, call.name, call.args);
          ASSERT_TRUE(answer.ok()) << answer.error();
          auto urls = addresses(*answer);
          ASSERT_TRUE(urls.ok()) << urls.error() << " in " << *answer;
          EXPECT_EQ(*urls, answered);
          // A row in the array form is answered as an object.
          if (&answered == &every && call.name != std::string_view("load_crawl_fields"))
            EXPECT_NE(answer->find(R"("h1":"Array heading")"), std::string::npos) << *answer;
          if (call.args.find("offset") != std::string::npos) {
            EXPECT_TRUE(answer->ends_with(R"(,"total":5})"));
          }
        }
      }
    }
  }
  t.exec("UPDATE crawl_rows SET row_json=?2 WHERE crawl_id=?1 AND position=2", *saved, sound);
  for (const Call& call : calls) {
    auto whole = call_tree(d, call.name, call.args);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(addresses(*whole)->size(), 5u) << call.name;
    if (call.name != std::string_view("load_crawl_fields")) {
      EXPECT_NE(whole->find("1267650600228229401496703205376"), std::string::npos) << call.name;
    }
  }
}

// The rows a whole-crawl read answers, as their addresses in order, or its
// failure: load_crawl and load_latest_crawl whole or in pieces, the stored
// crawl read a page at a time as the page's exports read it (by position,
// or along the row index by address), and its addresses a run of fields at
// a time.
struct WholeRead {
  const char* name;
  std::function<Result<std::vector<std::string>>(Dispatcher&, std::int64_t)> read;
  bool by_address = false;  // in address order, not crawl order
};

Result<std::vector<std::string>> addresses_of(const CommandResult& answer) {
  if (!answer.ok()) return Error{answer.error()};
  TRY_ASSIGN(JsonValue parsed, parse_json(*answer));
  const JsonValue* list = parsed.is_object() ? parsed.find("rows") : &parsed;
  if (list == nullptr || !list->is_array()) return Error{"no row list in " + *answer};
  std::vector<std::string> urls;
  for (const JsonValue& row : list->array_items()) {
    urls.push_back(row.is_array() ? row.array_items().at(0).string() : row.find("url")->string());
  }
  return urls;
}

// Every run of a paged command from offset 0 on, `size` at a time, joined
// (the way the page's read_pages walks a list).
Result<std::vector<std::string>> every_run(Dispatcher& d, const std::string& name,
                                           const std::function<std::string(std::uint64_t)>& args, std::uint64_t size) {
  std::vector<std::string> all;
  for (std::uint64_t offset = 0;; offset += size) {
    const CommandResult answer = call_tree(d, name, args(offset));
    TRY_ASSIGN(std::vector<std::string> urls, addresses_of(answer));
    all.insert(all.end(), urls.begin(), urls.end());
    TRY_ASSIGN(const JsonValue parsed, parse_json(*answer));
    if (offset + size >= static_cast<std::uint64_t>(parsed.find("total")->to_double().value_or(0))) return all;
  }
}

std::vector<WholeRead> whole_reads(const std::string& project) {
  auto by_id = [](std::int64_t id) { return R"({"crawlId":)" + std::to_string(id) + "}"; };
  auto pages = [](const char* sort) {
    return [sort](Dispatcher& d, std::int64_t id) {
      return every_run(
          d, "load_crawl_page",
          [&](std::uint64_t offset) {
            return R"({"crawlId":)" + std::to_string(id) + R"(,"tab":"Internal","issueFilter":"all","query":"",)" +
                   R"("sort":")" + sort + R"(","direction":"asc","segment":"all","offset":)" + std::to_string(offset) +
                   R"(,"limit":250})";
          },
          250);
    };
  };
  return {
      {"load_crawl",
       [=](Dispatcher& d, std::int64_t id) { return addresses_of(call_tree(d, "load_crawl", by_id(id))); }},
      {"load_crawl in pieces",
       [=](Dispatcher& d, std::int64_t id) { return addresses_of(call_streamed(d, "load_crawl", by_id(id))); }},
      {"load_latest_crawl",
       [=](Dispatcher& d, std::int64_t) {
         return addresses_of(call_tree(d, "load_latest_crawl", R"({"projectId":")" + project + R"("})"));
       }},
      {"load_latest_crawl in pieces",
       [=](Dispatcher& d, std::int64_t) {
         return addresses_of(call_streamed(d, "load_latest_crawl", R"({"projectId":")" + project + R"("})"));
       }},
      {"load_crawl_page by position", pages("position")},
      {"load_crawl_page by address", pages("address"), true},
      {"load_crawl_fields",
       [](Dispatcher& d, std::int64_t id) {
         return every_run(
             d, "load_crawl_fields",
             [&](std::uint64_t offset) {
               return R"({"crawlId":)" + std::to_string(id) + R"(,"fields":["url"],"offset":)" +
                      std::to_string(offset) + R"(,"limit":2000})";
             },
             2000);
       }},
  };
}

// With one page of a real database file overwritten, in the stored rows,
// in either index they are read through, in the paging row index or in the
// index of the crawls, no read of the whole crawl answers a crawl cut short: each
// answers SQLite's damage text or every row, in order, whether the rows are
// sent as stored or read again. Every read walks the rows' own tree and
// meets damage there; damage elsewhere is met by the reads that walk it.
TEST(StoreCommands, WholeCrawlReadsThatMeetDamageFail) {
  constexpr int ROWS = 600;
  const std::string malformed = "database disk image is malformed";
  std::vector<std::string> every_address;
  std::vector<CrawlRow> rows;
  for (int i = 0; i < ROWS; ++i) {
    rows.push_back(classify_crawl_row(page_row("https://s.test/p" + std::to_string(i))));
    every_address.push_back(rows.back().url);
  }
  std::vector<std::string> by_address = every_address;
  std::sort(by_address.begin(), by_address.end());
  const std::size_t reads = whole_reads("p1").size();
  struct Case {
    const char* btree;
    std::size_t least_failed;  // reads that walk it
  };
  // The index the newest crawl is found by: a project whose newest crawl
  // cannot be found must not read as one without crawls.
  const Case cases[] = {{"crawl_rows", reads},
                        {"idx_crawl_rows_crawl", 1},
                        {"sqlite_autoindex_crawl_rows_1", 1},
                        {"crawl_row_index", 0},
                        {"idx_crawls_project", 2}};
  for (const Case& c : cases) {
    for (const bool marked : {true, false}) {
      SCOPED_TRACE(std::string(c.btree) + (marked ? ", sent as stored" : ", read again"));
      testing_support::TempDir dir;
      const auto path = dir.path() / "pellark.sqlite3";
      std::int64_t id = 0;
      {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok()) << conn.error();
        ASSERT_TRUE(run_base_schema(*conn).ok());
        auto stored = store_crawl(*conn, "p1", "https://s.test/", rows);
        ASSERT_TRUE(stored.ok()) << stored.error();
        id = *stored;
        if (!marked) {
          ASSERT_TRUE(unmark_rows_as_loaded(*conn, id).ok());
        }
        ASSERT_TRUE(conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)").ok());
      }
      ASSERT_TRUE(testing_support::damage_middle_leaf_of(path, c.btree).has_value());

      auto conn = open_database(path);
      ASSERT_TRUE(conn.ok()) << conn.error();
      LocalDb db(std::move(conn).value());
      Dispatcher d(command_table(), CommandState{&db, nullptr}, 1);
      std::size_t failed = 0;
      for (const WholeRead& read : whole_reads("p1")) {
        SCOPED_TRACE(read.name);
        const Result<std::vector<std::string>> answer = read.read(d, id);
        if (answer.ok()) {
          EXPECT_EQ(*answer, read.by_address ? by_address : every_address);
        } else {
          EXPECT_EQ(answer.error(), malformed);
          ++failed;
        }
      }
      EXPECT_GE(failed, c.least_failed);
      if (c.least_failed < reads) continue;

      // Through the host the rows sent as stored go out in pieces after the
      // status line: the answer ends telling the damage, and reads as the
      // failure. Rows read again meet it before the answer starts.
      auto res = HostBridge(d).post("load_crawl", R"({"crawlId":)" + std::to_string(id) + "}");
      ASSERT_TRUE(res);
      auto envelope = parse_json(res->body);
      ASSERT_TRUE(envelope.ok()) << envelope.error();
      EXPECT_FALSE(envelope->find("ok")->boolean());
      EXPECT_EQ(envelope->find("error")->string(), malformed);
      if (marked) {
        EXPECT_TRUE(res->body.starts_with(R"({"ok":true,"value":[{"url":"https://s.test/p0")"))
            << res->body.substr(0, 100);
        ASSERT_NE(envelope->find("value"), nullptr);
        EXPECT_LT(envelope->find("value")->array_items().size(), every_address.size());
      } else {
        EXPECT_EQ(res->body, R"({"ok":false,"error":")" + malformed + R"("})");
      }
    }
  }
}

// save_crawl's arguments read from the body's text, without a parsed tree,
// give exactly what the tree gives: for each body the same rows stored, or
// the same error (the first failing argument in table order, the tree's own
// message, no position in the text) and nothing stored.
TEST(StoreCommands, SaveCrawlReadsItsTextAsItsParsedTree) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);
  const std::string row = R"({"url":"https://s.test/b","status":200,"contentType":"text/html","title":"T é",
      "description":"","h1":"","canonical":"","wordCount":3,"depth":1,"internalLinks":0,"externalLinks":0,
      "indexability":"Indexable","responseTimeMs":12,"tabs":["Internal"],"issues":{"H1":["Missing H1"]}})";
  const std::string array_row = R"(["https://s.test/a",404,"text/html","","","","","",0,1,0,0,0,"Non-indexable: 404"])";
  const std::string head = R"("projectId":"p","startUrl":"https://s.test/")";
  auto body = [&](const std::string& rows, const std::string& rest) { return "{" + rest + ",\"rows\":" + rows + "}"; };
  struct Case {
    std::string body;
    bool stored;
  };
  const std::vector<Case> cases = {
      {body("[" + row + ",\n " + array_row + "]", head), true},
      // Any order, unknown keys skipped, white space anywhere.
      {"{ \"rows\" : [" + row + R"(], "x":[1,{"y":null}], "startUrl":"u", "projectId":"p" })", true},
      {body("[]", head), true},
      // A row key given twice, or the argument itself: the later one.
      {body(R"([{"status":"bad",)" + row.substr(1) + "]", head), true},
      {"{" + head + R"(,"rows":5,"rows":[)" + row + "]}", true},
      {"{" + head + "}", false},
      {body("null", head), false},
      {body("{}", head), false},
      {body("[{}]", head), false},
      {body("[" + row + R"(,{"url":"https://s.test/x","status":"200"}])", head), false},
      {body(R"([{"url":"https://s.test/x","status":70000}])", head), false},
      // Wider than 64 bits: a float in the parsed tree, so refused there.
      {body(R"([{"url":"https://s.test/x","responseTimeMs":18446744073709551616}])", head), false},
      // Two faults in one row: the one the tree meets first is reported.
      {body(R"([{"url":7,"depth":-1}])", head), false},
      {body(R"([{"url":"https://s.test/x","status":1,"url":7}])", head), false},
      {body(R"([["https://s.test/x",200,"text/html"]])", head), false},
      // The arguments before `rows` are decoded first.
      {body("[{}]", R"("projectId":5,"startUrl":"u")"), false},
      {body("[{}]", R"("projectId":"p")"), false},
  };
  auto crawls = [&] { return t.value<std::int64_t>("SELECT count(*) FROM crawls"); };
  auto stored = [&](const std::string& id) {
    return t.value<std::string>(
        "SELECT project_id||' '||start_url||' '||url_count||' '||(SELECT COALESCE(group_concat(row_json,char(10)),'')"
        " FROM (SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position)) FROM crawls WHERE id=?1",
        std::stoll(id));
  };
  for (const Case& c : cases) {
    const std::int64_t before = crawls();
    auto tree = call_tree(d, "save_crawl", c.body);
    auto text = call_text(d, "save_crawl", c.body);
    ASSERT_EQ(tree.ok(), c.stored) << c.body << "\n" << (tree.ok() ? *tree : tree.error());
    ASSERT_EQ(text.ok(), c.stored) << c.body << "\n" << (text.ok() ? *text : text.error());
    if (c.stored) {
      EXPECT_EQ(stored(*text), stored(*tree)) << c.body;
      EXPECT_EQ(crawls(), before + 2) << c.body;
    } else {
      EXPECT_EQ(text.error(), tree.error()) << c.body;
      EXPECT_TRUE(text.error().starts_with("invalid args `")) << text.error();
      EXPECT_EQ(crawls(), before) << c.body;
    }
  }
}

// A body that is not JSON is refused whole by the bridge, with the JSON
// reader's message, before any command runs.
TEST(StoreCommands, AMalformedBodyIsRefusedWithTheReadersMessage) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);
  HostBridge host(d);
  const std::string bodies[] = {
      R"({"projectId":"p","startUrl":"u","rows":[{"url":"https://s.test/a"},]})",
      R"({"projectId":"p","startUrl":"u","rows":[{"url":"https://s.test/a"}]} {})",
      R"({"projectId":"p","startUrl":"u","rows":[{"url":"https://s.test/a","title":"\ud800"}]})",
  };
  for (const std::string& b : bodies) {
    auto res = host.post("save_crawl", b);
    ASSERT_TRUE(res) << b;
    EXPECT_EQ(res->status, 400) << b;
    std::string want = R"({"ok":false,"error":)";
    write_json_string(want, parse_json(b).error());
    EXPECT_EQ(res->body, want + "}") << b;
  }
  EXPECT_EQ(t.value<std::int64_t>("SELECT count(*) FROM crawls"), 0);
}

}  // namespace
}  // namespace pellark
