// The page's shared names: local-storage keys of the shell and the service
// client, session-storage hand-over keys, and window events. Each view keeps
// its own per-feature keys beside its code.

// Bearer token of the service-gateway session; its presence means "signed in".
export const TOKEN_KEY = "pellark-token";
export const PASSWORD_CHANGE_KEY = "pellark-password-change-required";

// Session-storage hand-over between views (the receiver removes them).
export const SESSION_KEYS = {
  reviewTab: "crawl-review-tab",
  reviewIssue: "crawl-review-issue",
  reviewTitle: "crawl-review-title",
  analysisCategory: "analysis-category-filter",
  analysisScroll: "analysis-scroll-to-list",
  researchFilters: "research-drilldown-filters",
} as const;

// The onboarding wizard's draft (cleared with the project it belongs to).
export const DRAFT_KEY = "seo-onboarding-draft-v1";

// Window events of the page (CustomEvent on window).
export const EVENTS = {
  notice: "orvantis:notice",
  authExpired: "orvantis:auth-expired",
  projectChange: "pellark-project-change",
  projectSaved: "seo-project-saved",
  projectDeleted: "seo-project-deleted",
  googleAccountChange: "seo-google-account-change",
  // detail: the saved account ({name, email}); the sidebar shows it at once.
  profileSaved: "pellark-profile-saved",
} as const;

// The core's pushed event when a crawl job ends.
export const CRAWL_JOB_FINISHED = "crawl-job-finished";
// The core's pushed event when its check finds the database file damaged
// (payload {message}).
export const DATABASE_DAMAGED = "database-damaged";
