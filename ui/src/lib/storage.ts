// Local storage values kept as JSON.

// A stored JSON value; undefined when absent or unreadable.
export function read_json(storage: Storage, key: string): unknown {
  const text = storage.getItem(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
