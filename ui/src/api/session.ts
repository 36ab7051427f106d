// The page's own connection to the core: whether the host refused its token.
export { bridge_auth_failed, on_bridge_auth_failure } from "./transport/bridge";
