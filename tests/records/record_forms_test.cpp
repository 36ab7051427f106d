// The JSON form of every record the page reads, written to
// tests/data/record_forms.json: each record's keys in order, each with the
// kind of value the core writes there. The page's test
// (ui/src/records.test.ts) holds ui/src/records.ts to that file, so a field
// added, renamed, retyped or made optional here fails one of the two tests
// until both sides agree. PELLARK_RECORD_FORMS=1 rewrites the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/committed_file.hpp"
#include "record_fill.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"
#include "records/incoming_links.hpp"
#include "records/json_kind.hpp"
#include "records/project_inputs.hpp"
#include "records/service_replies.hpp"
#include "records/tool_results.hpp"

namespace pellark {
namespace {

using namespace json_field;

const std::string FORMS_FILE = std::string(PELLARK_TEST_DATA_DIR) + "/record_forms.json";

struct Form {
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // key, kind
  std::vector<std::string> written_keys;                    // the keys of to_json, in order
};

template <typename R>
Form form_of() {
  Form form{std::string(RecordInfo<R>::name), {}, {}};
  R record = test::full_record<R>();
  RecordInfo<R>::visit(record, [&]<typename C>(std::string_view key, typename C::type&) {
    form.fields.emplace_back(std::string(key), json_kind_as<C>());
  });
  auto written = parse_json(to_json(record));
  if (written.ok() && written->is_object())
    for (const auto& [key, value] : written->members()) form.written_keys.push_back(key);
  return form;
}

// The records the page receives from commands and events (and the few it
// sends whole), by the names ui/src/records.ts gives them.
std::vector<Form> forms() {
  return {
      form_of<TechnicalAudit>(),
      form_of<CrawlRow>(),
      form_of<CrawlPage>(),
      form_of<RedirectHop>(),
      form_of<IncomingLink>(),
      form_of<IncomingLinks>(),
      form_of<CrawlFacetIssue>(),
      form_of<CrawlViewFacets>(),
      form_of<CrawlFacets>(),
      form_of<StoredIssueGroup>(),
      form_of<IssueGroupSummary>(),
      form_of<FindingsComparison>(),
      form_of<CrawlFindingsSummary>(),
      form_of<CrawlSummary>(),
      form_of<CrawlViewSummary>(),
      form_of<CrawlJobStatus>(),
      form_of<CrawlProgress>(),
      form_of<CrawlJobEvent>(),
      form_of<CrawlExtractionRule>(),
      form_of<CrawlOptions>(),
      form_of<CrawlSegment>(),
      form_of<CrawlConfigProfile>(),
      form_of<AuthProfileSummary>(),
      form_of<AuthProfileInput>(),
      form_of<CapturedBrowserSession>(),
      form_of<ProxyDiagnostic>(),
      form_of<ProxyHealth>(),
      form_of<LocalMonitorSnapshot>(),
      form_of<LocalMonitor>(),
      form_of<LocalMonitorInput>(),
      form_of<LocalRankTracker>(),
      form_of<PacResolution>(),
      form_of<HtmlInspection>(),
      form_of<IndexerAccess>(),
      form_of<StoredRecommendation>(),
      form_of<RequirementFindingInput>(),
      form_of<RequirementResult>(),
      form_of<RequirementSummary>(),
      form_of<ProjectGoogleProperties>(),
      form_of<ProjectExportSettings>(),
      form_of<SystemUsageSnapshot>(),
      form_of<HelpCenterCacheEntry>(),
      form_of<Notification>(),
      form_of<Notifications>(),
      form_of<ExtractionSchema>(),
  };
}

// One record a line, for a readable diff.
std::string forms_text(const std::vector<Form>& all) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < all.size(); ++i) {
    out += "  ";
    write_json_string(out, all[i].name);
    out += ": {";
    for (std::size_t f = 0; f < all[i].fields.size(); ++f) {
      if (f > 0) out += ", ";
      write_json_string(out, all[i].fields[f].first);
      out += ": ";
      write_json_string(out, all[i].fields[f].second);
    }
    out += i + 1 < all.size() ? "},\n" : "}\n";
  }
  return out + "}\n";
}

TEST(RecordForms, KeysAreTheKeysToJsonWrites) {
  for (const auto& form : forms()) {
    std::vector<std::string> keys;
    for (const auto& [key, kind] : form.fields) keys.push_back(key);
    EXPECT_EQ(keys, form.written_keys) << form.name;
  }
}

TEST(RecordForms, CommittedFileIsCurrent) {
  const std::string text = forms_text(forms());
  test::expect_committed_file(FORMS_FILE, text, "PELLARK_RECORD_FORMS",
                              "a record changed. Rewrite it (PELLARK_RECORD_FORMS=1 test_records "
                              "--gtest_filter='RecordForms.*'), then make ui/src/records.ts agree "
                              "(ui/src/records.test.ts).");
}

}  // namespace
}  // namespace pellark
