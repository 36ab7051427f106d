// The help centre: the gateway's content, the core's offline copy of it, and
// messages to support.
import { call, gateway, json_body } from "./call";

export const load_help_cache = (cacheKey: string) => call("load_help_center_cache", { cacheKey });
export const save_help_cache = (cacheKey: string, content: unknown) => call("save_help_center_cache", { cacheKey, content });
export const fetch_help_center = () => gateway<unknown>("/help-center", { silent: true });
export const contact_support = (subject: string, message: string) => gateway("/support/contact", { ...json_body("POST", { subject, message }), silent: true });
