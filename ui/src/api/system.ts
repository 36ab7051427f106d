// The system around the page: resource usage, opening URLs and files with
// the system's programs, restarting the app.
import { open_path, open_url, restart_app } from "./transport/bridge";
import { call } from "./call";

export const get_system_usage = () => call("get_system_usage", {});
export { open_path, open_url, restart_app };
