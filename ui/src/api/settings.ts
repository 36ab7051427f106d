// The account settings on the gateway (GET/PUT /settings): one object that
// many places extend (crawler defaults, Google properties, onboarding
// records). Every write reads the newest object, merges and writes it back,
// and writes run one after another, so two writers in this page never
// overwrite each other's keys.
import { record } from "../lib/read";
import { gateway, json_body } from "./call";
import type { GatewayOptions } from "./transport/gateway";

export type Settings = Record<string, unknown>;

// A patch is merged over the stored object; a function builds the whole next
// object from it.
export type SettingsPatch = Settings | ((current: Settings) => Settings);

export async function load_settings(options: Pick<GatewayOptions, "silent"> = {}): Promise<Settings> {
  return record(await gateway<unknown>("/settings", options)) ?? {};
}

let queue: Promise<unknown> = Promise.resolve();

// Answers the object the gateway keeps after the write.
export function update_settings(patch: SettingsPatch): Promise<Settings> {
  const write = async () => {
    const current = await load_settings();
    const next = typeof patch === "function" ? patch(current) : { ...current, ...patch };
    return record(await gateway<unknown>("/settings", json_body("PUT", next))) ?? next;
  };
  const result = queue.then(write, write);
  queue = result.catch(() => undefined);
  return result;
}
