// Whether the gateway answers its /health probe (the connection badge).
export { probe_gateway_health } from "./transport/gateway";
