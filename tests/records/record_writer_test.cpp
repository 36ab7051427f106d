// Every record written twice, all-default and with every field set: exact
// bytes and key order. "$Name" / "@Name" in an expected text stand for the
// full / all-default text of record Name from this same table.
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <map>

#include "record_fill.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "records/service_replies.hpp"
#include "records/tool_results.hpp"

namespace pellark {
namespace {

using Written = std::pair<std::string, std::string>;

// Writes one record twice: default-constructed, and as test::full_record fills it. The goldens
// show that fill: string fields hold their own key name, lists one element, maps one entry keyed
// by the field name plus 1, integers 7 or -7, flags true, floats 0.5 or 0.1, and untyped JSON
// fields a small object holding the name.
template <typename T>
Written write() {
  // Each record type here must be default-constructible and have a full_record fill.
  return {to_json(T{}), to_json(test::full_record<T>())};
}

// One table row: the record's name, its writer and the two texts expected from it.
struct Golden {
  // The name used after $ or @ in later rows and in failure messages.
  const char* record;
  // Points to the write<T> instance for the record, so one array can hold rows of different types.
  Written (*write)();
  // Expected text of the default-constructed record; may embed earlier rows as @Name or $Name.
  const char* all_default;
  // Expected text of the full record, in the same notation.
  const char* full;
};

// Order matters: a row may refer only to rows above it, since the test fills its lookup map as it
// goes; TechnicalAudit comes before CrawlRow, CrawlFacets and StoredIssueGroup before
// CrawlSummary, and LocalMonitorSnapshot before LocalMonitor. The texts also pin key order, which
// follows the record rather than the alphabet, as with "url","status","contentType" in CrawlRow.
const Golden GOLDEN[] =
    {
        {"TechnicalAudit", &write<TechnicalAudit>,
         R"j({"hreflangIssues":[],"structuredDataIssues":[],"accessibilityIssues":[],"crawlLimitIssues":[],"htmlIssues":[],"ampIssues":[],"grammarIssues":[],"grammarError":""})j",
         R"j({"hreflangIssues":["hreflangIssues"],"structuredDataIssues":["structuredDataIssues"],"accessibilityIssues":["accessibilityIssues"],"crawlLimitIssues":["crawlLimitIssues"],"htmlIssues":["htmlIssues"],"ampIssues":["ampIssues"],"grammarIssues":["grammarIssues"],"grammarError":"grammarError"})j"},
        {"CrawlRow", &write<CrawlRow>,
         R"j({"url":"","status":0,"contentType":"","title":"","description":"","h1":"","h2":"","canonical":"","wordCount":0,"depth":0,"internalLinks":0,"externalLinks":0,"inlinks":0,"indexability":"","robots":"","xRobotsTag":"","sizeBytes":0,"responseTimeMs":0,"cdnProvider":"","carbonEstimateGrams":0.0,"finalUrl":"","outgoingUrls":[],"externalOutgoingUrls":[],"contentHash":"","contentFingerprint":"","hreflangCount":0,"structuredDataCount":0,"missingAltCount":0,"language":"","securityIssues":[],"javascriptErrors":[],"audit":@TechnicalAudit,"customExtractions":{},"tabs":[],"issues":{}})j", R"j({"url":"url","status":7,"contentType":"contentType","title":"title","description":"description","h1":"h1","h2":"h2","canonical":"canonical","wordCount":7,"depth":7,"internalLinks":7,"externalLinks":7,"inlinks":7,"indexability":"indexability","robots":"robots","xRobotsTag":"xRobotsTag","sizeBytes":7,"responseTimeMs":1180591620717411303424,"cdnProvider":"cdnProvider","carbonEstimateGrams":0.5,"finalUrl":"finalUrl","outgoingUrls":["outgoingUrls"],"externalOutgoingUrls":["externalOutgoingUrls"],"contentHash":"contentHash","contentFingerprint":"contentFingerprint","hreflangCount":7,"structuredDataCount":7,"missingAltCount":7,"language":"language","securityIssues":["securityIssues"],"javascriptErrors":["javascriptErrors"],"audit":$TechnicalAudit,"customExtractions":{"customExtractions1":"customExtractions"},"tabs":["tabs"],"issues":{"issues1":["issues"]}})j"},
        {"RedirectHop", &write<RedirectHop>, R"j({"url":"","status":0,"location":""})j",
         R"j({"url":"url","status":7,"location":"location"})j"},
        {"CrawlPage", &write<CrawlPage>, R"j({"rows":[],"total":0})j", R"j({"rows":[$CrawlRow],"total":7})j"},
        {"CrawlExtractionRule", &write<CrawlExtractionRule>, R"j({"name":"","mode":"","expression":""})j",
         R"j({"name":"name","mode":"mode","expression":"expression"})j"},
        {"CrawlOptions", &write<CrawlOptions>,
         R"j({"userAgent":null,"timeout":null,"respectRobots":null,"renderJavascript":null,"rendererUrl":null,"includeRegex":null,"excludeRegex":null,"maxDepth":null,"removeQuery":null,"customHeaders":null,"concurrency":null,"proxyUrl":null,"pacScript":null,"cookies":null,"stripParameters":null,"preserveParameters":null,"stripParameterRegex":null,"sortQueryParameters":null,"removeEmptyParameters":null,"rewritePattern":null,"rewriteReplacement":null,"rewriteRules":null,"loginUrl":null,"loginFields":null,"contentAreaSelector":null,"excludeContentSelectors":null,"customExtractions":null,"customRobotsRules":null,"maxPageSizeKb":null,"maxLinksPerPage":null,"maxRedirects":null,"languageToolEnabled":null,"languageToolUrl":null,"languageToolLanguage":null,"languageToolMaxChars":null})j",
         R"j({"userAgent":"userAgent","timeout":7,"respectRobots":true,"renderJavascript":true,"rendererUrl":"rendererUrl","includeRegex":"includeRegex","excludeRegex":"excludeRegex","maxDepth":7,"removeQuery":true,"customHeaders":{"customHeaders1":"customHeaders"},"concurrency":7,"proxyUrl":"proxyUrl","pacScript":"pacScript","cookies":"cookies","stripParameters":["stripParameters"],"preserveParameters":["preserveParameters"],"stripParameterRegex":"stripParameterRegex","sortQueryParameters":true,"removeEmptyParameters":true,"rewritePattern":"rewritePattern","rewriteReplacement":"rewriteReplacement","rewriteRules":["rewriteRules"],"loginUrl":"loginUrl","loginFields":{"loginFields1":"loginFields"},"contentAreaSelector":"contentAreaSelector","excludeContentSelectors":["excludeContentSelectors"],"customExtractions":[{"name":"name","mode":"mode","expression":"expression"}],"customRobotsRules":["customRobotsRules"],"maxPageSizeKb":7,"maxLinksPerPage":7,"maxRedirects":7,"languageToolEnabled":true,"languageToolUrl":"languageToolUrl","languageToolLanguage":"languageToolLanguage","languageToolMaxChars":7})j"},
        {"CrawlJobStatus", &write<CrawlJobStatus>,
         R"j({"jobId":"","projectId":"","startUrl":"","state":"","startedAt":0,"urlCount":0,"crawlId":null,"error":null})j",
         R"j({"jobId":"jobId","projectId":"projectId","startUrl":"startUrl","state":"state","startedAt":7,"urlCount":7,"crawlId":-7,"error":"error"})j"},
        {"CrawlJobEvent", &write<CrawlJobEvent>,
         R"j({"jobId":"","projectId":"","success":false,"urlCount":0,"crawlId":null,"error":null})j",
         R"j({"jobId":"jobId","projectId":"projectId","success":true,"urlCount":7,"crawlId":-7,"error":"error"})j"},
        {"CrawlProgress", &write<CrawlProgress>, R"j({"discoveredCount":0,"queuedCount":0,"limit":0})j",
         R"j({"discoveredCount":7,"queuedCount":7,"limit":7})j"},
        {"CrawlFacetIssue", &write<CrawlFacetIssue>, R"j({"label":"","count":0})j", R"j({"label":"label","count":7})j"},
        {"CrawlFacets", &write<CrawlFacets>,
         R"j({"tabCounts":{},"tabIssueCounts":{},"issueSummaries":{},"tabPositions":{},"issuePositions":{},"successCount":0,"redirectCount":0,"issueCount":0})j",
         R"j({"tabCounts":{"tabCounts1":7},"tabIssueCounts":{"tabIssueCounts1":7},"issueSummaries":{"issueSummaries1":[{"label":"label","count":7}]},"tabPositions":{"tabPositions1":[7]},"issuePositions":{"issuePositions1":{"issuePositions1":[7]}},"successCount":7,"redirectCount":7,"issueCount":7})j"},
        {"CrawlViewFacets", &write<CrawlViewFacets>,
         R"j({"tabCounts":{},"tabIssueCounts":{},"issueSummaries":{},"successCount":0,"redirectCount":0,"issueCount":0})j",
         R"j({"tabCounts":{"tabCounts1":7},"tabIssueCounts":{"tabIssueCounts1":7},"issueSummaries":{"issueSummaries1":[{"label":"label","count":7}]},"successCount":7,"redirectCount":7,"issueCount":7})j"},
        {"StoredIssueGroup", &write<StoredIssueGroup>,
         R"j({"id":"","title":"","detail":"","impact":"","confidence":"","effort":"","count":0,"urls":[],"priority":0,"lifecycle":"","issueClass":"","issueType":"","fixability":"","status":""})j",
         R"j({"id":"id","title":"title","detail":"detail","impact":"impact","confidence":"confidence","effort":"effort","count":7,"urls":["urls"],"priority":7,"lifecycle":"lifecycle","issueClass":"issueClass","issueType":"issueType","fixability":"fixability","status":"status"})j"},
        {"StoredRecommendation", &write<StoredRecommendation>,
         R"j({"id":0,"crawlId":0,"sourceIssueId":"","issueClass":"","issueType":"","title":"","action":"","rationale":"","affectedCount":0,"urls":[],"priority":0,"status":"","createdAt":""})j",
         R"j({"id":-7,"crawlId":-7,"sourceIssueId":"sourceIssueId","issueClass":"issueClass","issueType":"issueType","title":"title","action":"action","rationale":"rationale","affectedCount":7,"urls":["urls"],"priority":7,"status":"status","createdAt":"createdAt"})j"},
        {"RequirementResult", &write<RequirementResult>, R"j({"name":"","urls":[]})j",
         R"j({"name":"name","urls":["urls"]})j"},
        {"RequirementSummary", &write<RequirementSummary>, R"j({"urlCount":0,"results":[]})j",
         R"j({"urlCount":7,"results":[{"name":"name","urls":["urls"]}]})j"},
        {"CrawlSummary", &write<CrawlSummary>,
         R"j({"id":0,"startUrl":"","urlCount":0,"createdAt":"","issueGroups":[],"facets":@CrawlFacets,"coverageNote":null})j",
         R"j({"id":-7,"startUrl":"startUrl","urlCount":-7,"createdAt":"createdAt","issueGroups":[$StoredIssueGroup],"facets":$CrawlFacets,"coverageNote":"coverageNote"})j"},
        {"CrawlViewSummary", &write<CrawlViewSummary>,
         R"j({"id":0,"startUrl":"","urlCount":0,"createdAt":"","facets":@CrawlViewFacets,"coverageNote":null})j",
         R"j({"id":-7,"startUrl":"startUrl","urlCount":-7,"createdAt":"createdAt","facets":$CrawlViewFacets,"coverageNote":"coverageNote"})j"},
        {"AuthProfileInput", &write<AuthProfileInput>,
         R"j({"projectId":"","name":"","loginUrl":"","loginFields":{},"cookies":""})j",
         R"j({"projectId":"projectId","name":"name","loginUrl":"loginUrl","loginFields":{"loginFields1":"loginFields"},"cookies":"cookies"})j"},
        {"AuthProfileSummary", &write<AuthProfileSummary>, R"j({"name":"","loginUrl":"","updatedAt":""})j",
         R"j({"name":"name","loginUrl":"loginUrl","updatedAt":"updatedAt"})j"},
        {"LocalMonitorInput", &write<LocalMonitorInput>,
         R"j({"projectId":"","name":"","url":"","expectedStatus":0,"intervalMinutes":0,"alertChannels":[]})j",
         R"j({"projectId":"projectId","name":"name","url":"url","expectedStatus":7,"intervalMinutes":-7,"alertChannels":["alertChannels"]})j"},
        {"RequirementFindingInput", &write<RequirementFindingInput>, R"j({"source":"","name":"","severity":"","fix":"","urls":[],"confidence":null,"effort":null,"fixability":null})j", R"j({"source":"source","name":"name","severity":"severity","fix":"fix","urls":["urls"],"confidence":"confidence","effort":"effort","fixability":"fixability"})j"},
        {"ExtractionSchema", &write<ExtractionSchema>,
         R"j({"id":0,"projectId":"","name":"","mode":"","expression":"","updatedAt":""})j",
         R"j({"id":-7,"projectId":"projectId","name":"name","mode":"mode","expression":"expression","updatedAt":"updatedAt"})j"},
        {"CrawlConfigProfile", &write<CrawlConfigProfile>,
         R"j({"id":0,"projectId":"","name":"","configJson":"","updatedAt":""})j",
         R"j({"id":-7,"projectId":"projectId","name":"name","configJson":"configJson","updatedAt":"updatedAt"})j"},
        {"CrawlSegment", &write<CrawlSegment>,
         R"j({"id":0,"projectId":"","name":"","field":"","operator":"","value":"","position":0})j",
         R"j({"id":-7,"projectId":"projectId","name":"name","field":"field","operator":"operator","value":"value","position":-7})j"},
        {"RenderOutput", &write<RenderOutput>,
         R"j({"html":"","finalUrl":"","status":0,"accessibilityIssues":[],"javascriptErrors":[],"screenshotDataUrl":"","extractionResult":null,"extractionError":"","cookiesLeftOut":[]})j",
         R"j({"html":"html","finalUrl":"finalUrl","status":7,"accessibilityIssues":["accessibilityIssues"],"javascriptErrors":["javascriptErrors"],"screenshotDataUrl":"screenshotDataUrl","extractionResult":{"a":[null,"extractionResult"],"b":1},"extractionError":"extractionError","cookiesLeftOut":[{"name":"name","reason":"reason"}]})j"},
        {"PacOutput", &write<PacOutput>, R"j({"result":""})j", R"j({"result":"result"})j"},
        {"BrowserSessionCookie", &write<BrowserSessionCookie>, R"j({"name":"","value":"","domain":""})j",
         R"j({"name":"name","value":"value","domain":"domain"})j"},
        {"BrowserSessionOutput", &write<BrowserSessionOutput>,
         R"j({"finalUrl":"","cookies":[],"screenshotDataUrl":""})j",
         R"j({"finalUrl":"finalUrl","cookies":[{"name":"name","value":"value","domain":"domain"}],"screenshotDataUrl":"screenshotDataUrl"})j"},
        {"LanguageToolContext", &write<LanguageToolContext>, R"j({"text":""})j", R"j({"text":"text"})j"},
        {"LanguageToolReplacement", &write<LanguageToolReplacement>, R"j({"value":""})j", R"j({"value":"value"})j"},
        {"LanguageToolRule", &write<LanguageToolRule>, R"j({"id":""})j", R"j({"id":"id"})j"},
        {"LanguageToolMatch", &write<LanguageToolMatch>,
         R"j({"message":"","short_message":"","context":{"text":""},"replacements":[],"rule":{"id":""}})j",
         R"j({"message":"message","short_message":"short_message","context":{"text":"text"},"replacements":[{"value":"value"}],"rule":{"id":"id"}})j"},
        {"LanguageToolResponse", &write<LanguageToolResponse>, R"j({"matches":[]})j",
         R"j({"matches":[$LanguageToolMatch]})j"},
        {"Notification", &write<Notification>,
         R"j({"id":"","title":"","body":"","published_at":"","expires_at":"","version":null,"category":null,"blocks":[]})j",
         R"j({"id":"id","title":"title","body":"body","published_at":"published_at","expires_at":"expires_at","version":7,"category":"category","blocks":[{"a":[null,"blocks"],"b":1}]})j"},
        {"Notifications", &write<Notifications>, R"j({"items":[],"next_cursor":""})j",
         R"j({"items":[$Notification],"next_cursor":"next_cursor"})j"},
        {"HtmlInspection", &write<HtmlInspection>,
         R"j({"sourceHtml":"","renderedHtml":"","finalUrl":"","redirectChain":[],"extractionResult":null,"extractionError":""})j",
         R"j({"sourceHtml":"sourceHtml","renderedHtml":"renderedHtml","finalUrl":"finalUrl","redirectChain":[{"url":"url","status":7,"location":"location"}],"extractionResult":{"a":[null,"extractionResult"],"b":1},"extractionError":"extractionError"})j"},
        {"IndexerAccess", &write<IndexerAccess>,
         R"j({"robotsUrl":"","robotsStatus":0,"sitemaps":[],"botAccess":{},"indexnowHint":false})j",
         R"j({"robotsUrl":"robotsUrl","robotsStatus":7,"sitemaps":["sitemaps"],"botAccess":{"botAccess1":true},"indexnowHint":true})j"},
        {"PacResolution", &write<PacResolution>, R"j({"raw":"","proxies":[],"allowsDirect":false})j",
         R"j({"raw":"raw","proxies":["proxies"],"allowsDirect":true})j"},
        {"CapturedBrowserSession", &write<CapturedBrowserSession>,
         R"j({"finalUrl":"","cookieHeader":"","cookieCount":0,"screenshotDataUrl":""})j",
         R"j({"finalUrl":"finalUrl","cookieHeader":"cookieHeader","cookieCount":7,"screenshotDataUrl":"screenshotDataUrl"})j"},
        {"ProxyDiagnostic", &write<ProxyDiagnostic>,
         R"j({"proxy":"","reachable":false,"status":0,"latencyMs":0,"error":""})j",
         R"j({"proxy":"proxy","reachable":true,"status":7,"latencyMs":1180591620717411303424,"error":"error"})j"},
        {"ProxyHealth", &write<ProxyHealth>,
         R"j({"proxy":"","attempts":0,"successes":0,"successRate":0.0,"averageLatencyMs":0.0,"lastStatus":0,"lastError":"","updatedAt":""})j",
         R"j({"proxy":"proxy","attempts":-7,"successes":-7,"successRate":0.5,"averageLatencyMs":0.5,"lastStatus":-7,"lastError":"lastError","updatedAt":"updatedAt"})j"},
        {"LocalMonitorSnapshot", &write<LocalMonitorSnapshot>,
         R"j({"id":0,"status":0,"responseMs":0,"contentHash":"","noindex":false,"error":"","createdAt":"","changed":false})j",
         R"j({"id":-7,"status":7,"responseMs":-7,"contentHash":"contentHash","noindex":true,"error":"error","createdAt":"createdAt","changed":true})j"},
        {"LocalMonitor", &write<LocalMonitor>,
         R"j({"id":0,"projectId":"","name":"","url":"","expectedStatus":0,"intervalMinutes":0,"alertChannels":[],"enabled":false,"createdAt":"","latest":null})j",
         R"j({"id":-7,"projectId":"projectId","name":"name","url":"url","expectedStatus":7,"intervalMinutes":-7,"alertChannels":["alertChannels"],"enabled":true,"createdAt":"createdAt","latest":$LocalMonitorSnapshot})j"},
        {"LocalRankTracker", &write<LocalRankTracker>,
         R"j({"id":0,"projectId":"","keyword":"","domain":"","country":"","language":"","enabled":false,"createdAt":"","position":null,"previousPosition":null,"rankingUrl":null,"checkedAt":null})j",
         R"j({"id":-7,"projectId":"projectId","keyword":"keyword","domain":"domain","country":"country","language":"language","enabled":true,"createdAt":"createdAt","position":-7,"previousPosition":-7,"rankingUrl":"rankingUrl","checkedAt":"checkedAt"})j"},
        {"SystemUsageSnapshot", &write<SystemUsageSnapshot>,
         R"j({"processCpuPercent":0.0,"processMemoryBytes":0,"systemMemoryUsedBytes":0,"systemMemoryTotalBytes":0,"localDatabaseBytes":0,"appDataBytes":0,"diskAvailableBytes":0,"diskTotalBytes":0,"logicalCpuCount":0})j",
         R"j({"processCpuPercent":0.1,"processMemoryBytes":7,"systemMemoryUsedBytes":7,"systemMemoryTotalBytes":7,"localDatabaseBytes":7,"appDataBytes":7,"diskAvailableBytes":7,"diskTotalBytes":7,"logicalCpuCount":7})j"},
        {"ProjectExportSettings", &write<ProjectExportSettings>, R"j({"saveToDirectory":false,"directory":""})j",
         R"j({"saveToDirectory":true,"directory":"directory"})j"},
        {"ProjectGoogleProperties", &write<ProjectGoogleProperties>, R"j({"gscProperty":"","ga4Property":""})j",
         R"j({"gscProperty":"gscProperty","ga4Property":"ga4Property"})j"},
        {"HelpCenterCacheEntry", &write<HelpCenterCacheEntry>,
         R"j({"content":null,"fetchedAt":0,"expiresAt":0,"isFresh":false})j",
         R"j({"content":{"a":[null,"content"],"b":1},"fetchedAt":-7,"expiresAt":-7,"isFresh":true})j"},
};

// Expands "$Name" and "@Name" from the texts of earlier rows.
std::string expand(std::string_view text, const std::map<std::string, Written>& done) {
  // Copies the text, replacing each reference with the stored text of the named row: $ picks the
  // full text and @ the all-default one.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every character other than the two markers is copied unchanged; a literal $ or @ in an
    // expected text would be taken as a reference.
    if (text[i] != '$' && text[i] != '@') {
      out.push_back(text[i]);
      continue;
    }
    // The name runs over the letters after the marker and ends at the first non-letter, so names
    // can hold no digits or underscores; in "audit":@TechnicalAudit, it ends at the comma.
    std::size_t j = i + 1;
    while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
    // at throws for a name not yet in done, failing the test instead of comparing against a
    // half-expanded text.
    const Written& w = done.at(std::string(text.substr(i + 1, j - i - 1)));
    // For "issueGroups":[$StoredIssueGroup] this inserts that row's full text between the
    // brackets.
    out += text[i] == '$' ? w.second : w.first;
    // Leaves i on the name's last letter so that the loop's ++i resumes at the character after it.
    i = j - 1;
  }
  return out;
}

// Checks both texts of every row byte for byte, in table order, and records each expansion so
// later rows can embed it.
TEST(RecordWriter, EveryRecordWritesEveryKeyInOrder) {
  // Each checked record name with its expanded pair of expected texts.
  std::map<std::string, Written> done;
  for (const auto& g : GOLDEN) {
    // Expanded against the rows already done, so a nested record's text is spelled out once, in
    // its own row.
    Written want{expand(g.all_default, done), expand(g.full, done)};
    // The writer runs after the expansion, so a row with an unknown reference throws before
    // anything is written.
    Written got = g.write();
    // The all-default text pins the defaults: empty strings, lists and maps, zero numbers, 0.0 for
    // floats, false for flags and null for unset optionals.
    EXPECT_EQ(got.first, want.first) << g.record << " (all default)";
    // The full text shows every key still written, and in the same order, once each field holds a
    // value.
    EXPECT_EQ(got.second, want.second) << g.record << " (full)";
    // The expected text is stored, not the written one, so a later row embedding a wrongly written
    // record also fails, against the table's text.
    done[g.record] = want;
  }
}

// Unset members of CrawlOptions write null, while a set member writes its value even when that
// value looks like a default, such as false or an empty list.
TEST(RecordWriter, OptionsNotSetAreNull) {
  // An empty optional writes the bare literal null, not an object.
  EXPECT_EQ(crawl_options_to_json(std::optional<CrawlOptions>{}), "null");
  CrawlOptions options;
  // Set to false, so the member is engaged although its value is false.
  options.respectRobots = false;
  // emplace engages the optional list with no elements in it.
  options.customExtractions.emplace();
  // The first 60 characters reach into the fourth key, showing respectRobots as false between two
  // nulls.
  EXPECT_EQ(crawl_options_to_json(options).substr(0, 60),
            R"({"userAgent":null,"timeout":null,"respectRobots":false,"rend)");
  // The engaged but empty customExtractions writes [] instead of null.
  EXPECT_NE(crawl_options_to_json(options).find(R"("customExtractions":[],)"), std::string::npos);
}

// The cases show expiresAt as fetchedAt plus 604800, seven days in seconds, held at the int64
// maximum when that sum would overflow, and isFresh true while now is before expiresAt, except
// that the case fetched at 0 is not fresh although -5 is before 604800.
TEST(RecordWriter, HelpCenterEntryExpiresAfterSevenDaysWithoutOverflow) {
  // The int64 maximum, for the cases where fetchedAt plus seven days would overflow.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Each case gives fetchedAt, now, and the expected expiresAt and isFresh.
  struct Case {
    std::int64_t fetched, now, expires;
    bool fresh;
  } cases[] = {
      {1000, 1000, 605800, true},     {1000, 605799, 605800, true},
      {1000, 605800, 605800, false},  {0, -5, 604800, false},  // never fetched
      {max - 10, max - 1, max, true}, {max, 0, max, true},
  };
  // Worked through: fetched at 1000 expires at 1000 + 604800 = 605800, is fresh at 605799 and no
  // longer at 605800, so the end is exclusive. For max - 10 the sum would pass the maximum and is
  // held at max; fetched at max stays at max and is fresh at now 0.
  for (const auto& c : cases) {
    // The same small content object each time; only the times vary.
    auto entry = help_center_cache_entry(JsonValue::Object{{"k", "v"}}, c.fetched, c.now);
    EXPECT_EQ(entry.expiresAt, c.expires) << c.fetched;
    // The tag prints both fetched and now, since three cases share the fetch time 1000.
    EXPECT_EQ(entry.isFresh, c.fresh) << c.fetched << " " << c.now;
  }
  // Content given as b then a is written with its keys sorted, and the int64 maximum is written as
  // the exact integer in both time fields.
  auto entry = help_center_cache_entry(JsonValue::Object{{"b", 1}, {"a", 2}}, max, 0);
  EXPECT_EQ(
      help_center_cache_entry_to_json(entry),
      R"({"content":{"a":2,"b":1},"fetchedAt":9223372036854775807,"expiresAt":9223372036854775807,"isFresh":true})");
}

}  // namespace
}  // namespace pellark
