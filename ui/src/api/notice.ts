// Whether a failed gateway request raises the client's notice: every gateway
// endpoint function takes it as an argument, so one function serves the
// views that report a failure in their own words (QUIET) and the callers
// that leave it to the client's notice (NOTIFY).
export interface Notice {
  readonly silent: boolean;
}
export const QUIET: Notice = { silent: true };
export const NOTIFY: Notice = { silent: false };
