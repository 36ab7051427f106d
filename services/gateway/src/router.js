// The route table: each family module exports a list of
//   { method, path: '/projects/:id', auth: true|false, handler }
// ':name' matches one path segment of id characters (digits for ids, the
// URL-safe base64 alphabet for session handles). Paths are relative to the
// API base "/pellark/api".

const SEGMENT = "([A-Za-z0-9_-]{1,128})";

export function compileRoutes(families) {
  return families.flat().map((route) => {
    const names = [];
    const source = route.path.replace(/:([a-zA-Z]+)/g, (_, name) => {
      names.push(name);
      return SEGMENT;
    });
    return { auth: true, ...route, regex: new RegExp(`^${source}$`), names };
  });
}

// The route for method and path, or { allowed } listing the methods the path
// takes when only the method is wrong, or null when nothing matches.
export function matchRoute(routes, method, path) {
  const allowed = [];
  for (const route of routes) {
    const m = route.regex.exec(path);
    if (!m) continue;
    if (route.method !== method) {
      allowed.push(route.method);
      continue;
    }
    const params = {};
    route.names.forEach((name, i) => {
      params[name] = m[i + 1];
    });
    return { route, params };
  }
  return allowed.length ? { allowed } : null;
}
