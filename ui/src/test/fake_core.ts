// The one core double for tests: installs an in-memory transport whose
// commands answer from `handlers` (JSON both ways, as over the real bridge),
// and answers it: `calls` holds every call in order, `emit` pushes a core
// event, `opened` the URLs and paths handed to the system. The test set-up
// removes it after each test.
import { memory_transport, set_transport, type CommandHandler, type MemoryTransport } from "../api/transport/bridge";

export type { CommandHandler, MemoryTransport };

export function fake_core(handlers: Record<string, CommandHandler> = {}): MemoryTransport {
  const core = memory_transport(handlers);
  set_transport(core);
  return core;
}
