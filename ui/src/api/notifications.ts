// The notifications feed, fetched by the core from the gateway.
import { call } from "./call";

export const load_notifications = () => call("gateway_notifications", { after: null });
