// What a project keeps besides crawls, and what the user interface hands in
// to be stored: login profiles, monitor rules, findings, saved extraction
// rules, crawl configurations and row filters.
#pragma once

#include "records/record.hpp"

namespace pellark {

// Every key required, none nullable.
#define PELLARK_AUTH_PROFILE_INPUT_FIELDS(F) \
  F(Text, projectId, kRequired)              \
  F(Text, name, kRequired)                   \
  F(Text, loginUrl, kRequired)               \
  F(Map<Text>, loginFields, kRequired)       \
  F(Text, cookies, kRequired)
// Declares AuthProfileInput from the field list above. The same names and field list must be given
// to PELLARK_RECORD_DEFINE, and to PELLARK_RECORD_READER_DEFINE because it has a reader, as the
// other record files pair them. That way, changing the list changes the struct and its JSON form
// together. Unlike the matching keys of CrawlOptions, loginUrl, loginFields and cookies are
// neither Optional nor defaulted here. An empty `cookies` text therefore has to be sent
// explicitly.
PELLARK_RECORD(AuthProfileInput, auth_profile_input, PELLARK_AUTH_PROFILE_INPUT_FIELDS)
PELLARK_RECORD_READER(AuthProfileInput, auth_profile_input)

#define PELLARK_AUTH_PROFILE_SUMMARY_FIELDS(F) \
  F(Text, name, kRequired)                     \
  F(Text, loginUrl, kRequired)                 \
  F(Text, updatedAt, kRequired)
PELLARK_RECORD(AuthProfileSummary, auth_profile_summary, PELLARK_AUTH_PROFILE_SUMMARY_FIELDS)

#define PELLARK_LOCAL_MONITOR_INPUT_FIELDS(F) \
  F(Text, projectId, kRequired)               \
  F(Text, name, kRequired)                    \
  F(Text, url, kRequired)                     \
  F(U16, expectedStatus, kRequired)           \
  F(I64, intervalMinutes, kRequired)          \
  F(List<Text>, alertChannels, kRequired)
PELLARK_RECORD(LocalMonitorInput, local_monitor_input, PELLARK_LOCAL_MONITOR_INPUT_FIELDS)
PELLARK_RECORD_READER(LocalMonitorInput, local_monitor_input)

#define PELLARK_REQUIREMENT_FINDING_INPUT_FIELDS(F) \
  F(Text, source, kRequired)                        \
  F(Text, name, kRequired)                          \
  F(Text, severity, kRequired)                      \
  F(Text, fix, kRequired)                           \
  F(List<Text>, urls, kRequired)                    \
  F(Optional<Text>, confidence, kOptional)          \
  F(Optional<Text>, effort, kOptional)              \
  F(Optional<Text>, fixability, kOptional)
PELLARK_RECORD(RequirementFindingInput, requirement_finding_input, PELLARK_REQUIREMENT_FINDING_INPUT_FIELDS)
PELLARK_RECORD_READER(RequirementFindingInput, requirement_finding_input)

#define PELLARK_EXTRACTION_SCHEMA_FIELDS(F) \
  F(I64, id, kRequired)                     \
  F(Text, projectId, kRequired)             \
  F(Text, name, kRequired)                  \
  F(Text, mode, kRequired)                  \
  F(Text, expression, kRequired)            \
  F(Text, updatedAt, kRequired)
PELLARK_RECORD(ExtractionSchema, extraction_schema, PELLARK_EXTRACTION_SCHEMA_FIELDS)

// `configJson` is the saved settings object carried as a JSON string.
#define PELLARK_CRAWL_CONFIG_PROFILE_FIELDS(F) \
  F(I64, id, kRequired)                        \
  F(Text, projectId, kRequired)                \
  F(Text, name, kRequired)                     \
  F(Text, configJson, kRequired)               \
  F(Text, updatedAt, kRequired)
PELLARK_RECORD(CrawlConfigProfile, crawl_config_profile, PELLARK_CRAWL_CONFIG_PROFILE_FIELDS)

// The member `operator_` carries the key "operator".
#define PELLARK_CRAWL_SEGMENT_FIELDS(F) \
  F(I64, id, kRequired)                 \
  F(Text, projectId, kRequired)         \
  F(Text, name, kRequired)              \
  F(Text, field, kRequired)             \
  F(Text, operator_, kRequired)         \
  F(Text, value, kRequired)             \
  F(I64, position, kRequired)
PELLARK_RECORD(CrawlSegment, crawl_segment, PELLARK_CRAWL_SEGMENT_FIELDS)

}  // namespace pellark
