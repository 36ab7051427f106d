// A failure as the text the page shows. A transport message the page knows
// (a refused connection, an unknown host, a renderer's HTTP status, a helper
// process that ended without an answer) is said as what failed and what to
// do, with the raw message kept after "Details:"; any other message stands
// as it is.

interface KnownCause {
  pattern: RegExp;
  // What failed and what to do; `m` is the pattern's match.
  text: (m: RegExpMatchArray) => string;
}

// "Failed to connect to 127.0.0.1 port 9 after 0 ms" names the address.
const where = (m: RegExpMatchArray, fallback: string) => (m.groups?.host ? `${m.groups.host}${m.groups.port ? ` (port ${m.groups.port})` : ""}` : fallback);

// In order: the first pattern that matches the message speaks for it.
const KNOWN_CAUSES: KnownCause[] = [
  {
    pattern: /Renderer unavailable|renderer (?:is )?not (?:running|reachable)/i,
    text: () => "The page renderer is not running. Start the renderer service (or turn JavaScript rendering off) and try again.",
  },
  {
    pattern: /Renderer returned HTTP (?<status>\d{3})/i,
    text: (m) =>
      `The page renderer could not load this page (HTTP ${m.groups?.status}). Check that the address opens in a browser and is allowed to be crawled, then try again.`,
  },
  {
    pattern: /(?:Failed to connect to (?<host>[^\s]+)(?: port (?<port>\d+))?[^]*?)?(?:Couldn't connect to server|Connection refused|ECONNREFUSED)/i,
    text: (m) =>
      `Could not connect to ${where(m, "the server")}: nothing accepted the connection. Check that the address is right and the site or service is running, then try again.`,
  },
  {
    pattern: /Could(?:n't| not) resolve (?:host|proxy)(?::\s*(?<host>[^\s]+))?|ENOTFOUND|getaddrinfo/i,
    text: (m) => `The address ${m.groups?.host ? `${m.groups.host} ` : ""}could not be found. Check the spelling of the domain and your internet connection.`,
  },
  {
    pattern: /Timeout was reached|Operation timed out|Connection timed out|ETIMEDOUT/i,
    text: () => "The request took too long and was stopped. Try again later, or check that the site answers in a browser.",
  },
  {
    pattern: /SSL (?:certificate|connect|peer)|TLS (?:handshake|connect)|certificate (?:verify|has expired|problem)|self[- ]signed certificate/i,
    text: () => "A secure connection could not be made (a certificate or TLS problem). Check the site's certificate, or try its http:// address.",
  },
  {
    pattern: /Empty reply from server|Connection reset|ECONNRESET|Recv failure|Send failure/i,
    text: () => "The connection was closed before an answer arrived. Try again; if it keeps happening, the server may be overloaded or blocking requests.",
  },
  {
    pattern: /^(?:Failed to fetch|NetworkError when attempting to fetch resource\.?|Load failed)$/i,
    text: () => "The request could not be sent: the service is unreachable. Check your connection and that the service is running, then try again.",
  },
  {
    pattern: /\bexit (?:status|code) -?\d+/i,
    text: () => "A helper process ended without a usable answer. Try again; if the input is very large, try a smaller one.",
  },
  {
    pattern: /^HTTP (?<status>5\d\d)$/,
    text: (m) => `The service failed to answer (HTTP ${m.groups?.status}). Try again in a moment.`,
  },
  {
    pattern: /^HTTP 429$|Too Many Requests/i,
    text: () => "Too many requests were sent in a short time. Wait a minute, then try again.",
  },
];

const DETAILS = " Details: ";

// The readable form of a raw message: a known cause's sentence with the raw
// message after it, else the message as it stands. A message already said
// this way is left alone.
export function readable_error(message: string): string {
  if (message.includes(DETAILS)) return message;
  for (const cause of KNOWN_CAUSES) {
    const m = message.match(cause.pattern);
    if (m) return `${cause.text(m)}${DETAILS}${message}`;
  }
  return message;
}

// An Error's message or a thrown string, made readable; anything else (or an
// empty message) is the fallback when one is given, else its string form.
export function error_text(error: unknown, fallback?: string): string {
  if (error instanceof Error && error.message) return readable_error(error.message);
  if (typeof error === "string" && error) return readable_error(error);
  if (fallback !== undefined) return fallback;
  return error instanceof Error ? error.name : String(error);
}

// The HTTP status a failed gateway request carries (the client's ApiError),
// else null.
export function error_status(error: unknown): number | null {
  const status = error instanceof Error ? (error as { status?: unknown }).status : undefined;
  return typeof status === "number" ? status : null;
}
