// Whether a failed gateway request raises the client's notice. A gateway
// endpoint function whose callers differ takes it as its last argument, so
// one function serves the views that report a failure in their own words
// (QUIET) and the callers that leave it to the client's notice (NOTIFY); a
// function whose callers all want the same fixes it inside.
export interface Notice {
  readonly silent: boolean;
}
export const QUIET: Notice = { silent: true };
export const NOTIFY: Notice = { silent: false };
