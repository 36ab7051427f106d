#include "app/window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/answer_envelope.hpp"
#include "app/app_context.hpp"
#include "app/bridge.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "app/gtk_dialogs.hpp"
#include "app/navigation.hpp"
#include "app/opener.hpp"
#include "app/page_files.hpp"
#include "app/shell_commands.hpp"
#include "app/updater.hpp"
#include "crawl/outbound.hpp"
#include "jobs/crawl_jobs.hpp"
#include "lib/private_dir.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

using namespace std::chrono_literals;

constexpr const char* MESSAGE_HANDLER = "pellark";
constexpr const char* EVENT_NAME = "pellark:core-event";
constexpr const char* UPDATER_EVENT = "updater-progress";
// The view's own stores in the data folder (local storage, cookies, caches).
constexpr const char* WEBVIEW_DATA_FOLDER = "webview";
constexpr const char* WEBVIEW_CACHE_FOLDER = "webview-cache";
constexpr auto DRAIN_LIMIT = 3s;
// An answer longer than this is held in the window and taken by the page a
// piece at a time (HeldAnswer).
constexpr std::size_t HELD_ANSWER_BYTES = 1 << 20;
constexpr std::size_t ANSWER_PIECE_BYTES = 1 << 20;
// A held answer the page has not asked for in this long is let go (the page
// went away, or was reloaded, while it took it).
constexpr auto HELD_ANSWER_EXPIRY = 60s;

// ------------------------------------------------------------ the window

// A large answer's envelope, held until the page has taken it. Made into
// one script value, a 40 MB answer held the main loop for seconds (the
// value was made from the JSON text and then copied for the page in one
// step) and every other answer, and the page's thread, waited. The page is
// answered {held: id, size} instead and asks for the text a piece at a time
// ({answer: id} answers {piece, done}); each piece is one short step of the
// loop, and other calls are answered between them.
struct HeldAnswer {
  std::string envelope;
  std::size_t next = 0;  // the first byte not yet taken
  std::chrono::steady_clock::time_point last_use;
};

struct Window {
  AppContext context;
  std::unique_ptr<Dispatcher> page_commands;
  std::unique_ptr<Dispatcher> shell_commands;
  FileServer files;
  std::unordered_set<std::string_view> shell_names;
  std::function<void()> on_close;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> closing{false};
  bool close_signalled = false;                        // main thread only
  std::unordered_map<std::uint64_t, HeldAnswer> held;  // main thread only
  std::uint64_t last_held = 0;                         // main thread only
};

bool showing_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_app_url(uri);
}

// Serves pellark://app/… as the headless host serves its port: the embedded
// page, "/config.js" and the page's headers (its security policy first).
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* win = static_cast<Window*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path == "index.html") path = "/index.html";
  FileAnswer answer = win->files(uri && is_app_url(uri) ? path : std::string("/\x01not-found"));
  static constexpr std::string_view NOT_FOUND = "Not found";
  if (answer.status != 200) {
    answer.body = NOT_FOUND;
    answer.content_type = "text/plain; charset=utf-8";
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// One call waiting for its answer; answered on the main thread.
//
// WebKit makes the values of script messages in one JavaScriptCore context of
// its own, drops it after ten seconds without use and starts another; a
// reply value has to be made in the context current when it is sent. A call
// therefore keeps no context while its command runs (an audit takes longer
// than ten seconds): the window destroyed a context WebKit had let go when it
// dropped its own reference after replying, and crashed at the next long
// answer. When the answer is ready, a no-op evaluated in the page brings back
// a value of the current context, and the reply is made there.
//
// The answer's envelope ({ok: true, value} or {ok: false, error}: the page's
// promise always resolves, with an envelope it opens itself) is written on
// the command's thread, a streamed answer's pieces straight into it, and is
// the only whole copy of the answer's text the window makes.
struct PendingReply {
  Window* win;
  WebKitScriptMessageReply* reply;
  std::string envelope;
};

// Runs `trim` on the main loop after `delay`.
void trim_on_main_loop(std::chrono::seconds delay, std::function<void()> trim) {
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(trim)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Lets go of a held answer; after a large one the memory goes back to the
// system now and again a little later (when the script engine has let go of
// its copies).
void drop_held(Window* win, std::uint64_t id) {
  auto found = win->held.find(id);
  if (found == win->held.end()) return;
  const bool large = found->second.envelope.size() > TRIM_AFTER_BYTES;
  win->held.erase(found);
  if (large) trim_heap_now_and_later(trim_on_main_loop);
}

// Lets go of `id` once it has not been asked for in HELD_ANSWER_EXPIRY.
void expire_held(Window* win, std::uint64_t id) {
  struct Expiry {
    Window* win;
    std::uint64_t id;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::seconds(HELD_ANSWER_EXPIRY).count()),
      [](gpointer data) -> gboolean {
        auto* expiry = static_cast<Expiry*>(data);
        auto found = expiry->win->held.find(expiry->id);
        if (found == expiry->win->held.end()) return G_SOURCE_REMOVE;
        if (std::chrono::steady_clock::now() - found->second.last_use < HELD_ANSWER_EXPIRY) return G_SOURCE_CONTINUE;
        drop_held(expiry->win, expiry->id);
        return G_SOURCE_REMOVE;
      },
      new Expiry{win, id}, [](gpointer data) { delete static_cast<Expiry*>(data); });
}

// Replies in `context` (WebKit's current one), or with an error when the
// page could not be reached for it. A small envelope becomes the reply's
// value, its text let go as soon as the value is made from it; a large one
// is held for the page to take in pieces (HeldAnswer).
void finish_reply(std::unique_ptr<PendingReply> pending, JSCContext* context) {
  Window* win = pending->win;
  JSCValue* value = nullptr;
  if (context && pending->envelope.size() > HELD_ANSWER_BYTES) {
    const std::uint64_t id = ++win->last_held;
    const std::string handle =
        "{\"held\":" + std::to_string(id) + ",\"size\":" + std::to_string(pending->envelope.size()) + "}";
    win->held.emplace(id, HeldAnswer{std::move(pending->envelope), 0, std::chrono::steady_clock::now()});
    expire_held(win, id);
    value = jsc_value_new_from_json(context, handle.c_str());
  } else if (context) {
    value = jsc_value_new_from_json(context, pending->envelope.c_str());
  }
  std::string().swap(pending->envelope);
  if (value) {
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(
        pending->reply, context ? "The answer could not be read" : "The page could not take the answer");
  }
  webkit_script_message_reply_unref(pending->reply);
}

// The end of the next piece of `text` from `from`: at most
// ANSWER_PIECE_BYTES on, never inside a UTF-8 sequence.
std::size_t piece_end(const std::string& text, std::size_t from) {
  std::size_t end = std::min(text.size(), from + ANSWER_PIECE_BYTES);
  while (end < text.size() && end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// {answer: id}: the next piece of a held answer, as {piece, done}, made in
// the context of the message it answers; the answer is let go with its
// last piece.
void reply_with_piece(Window* win, JSCValue* message, double id, WebKitScriptMessageReply* reply) {
  auto found = id >= 1 ? win->held.find(static_cast<std::uint64_t>(id)) : win->held.end();
  if (found == win->held.end()) {
    webkit_script_message_reply_return_error_message(reply, "The answer is no longer held");
    return;
  }
  HeldAnswer& held = found->second;
  const std::size_t end = piece_end(held.envelope, held.next);
  JSCContext* context = jsc_value_get_context(message);
  GBytes* bytes = g_bytes_new(held.envelope.data() + held.next, end - held.next);
  JSCValue* piece = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  held.next = end;
  held.last_use = std::chrono::steady_clock::now();
  const bool done = held.next == held.envelope.size();
  JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(value, "piece", piece);
  JSCValue* flag = jsc_value_new_boolean(context, done);
  jsc_value_object_set_property(value, "done", flag);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(flag);
  g_object_unref(piece);
  g_object_unref(value);
  if (done) drop_held(win, found->first);
}

// The held answer a message asks for: its "answer" member, when it has one.
std::optional<double> asked_answer(JSCValue* message) {
  if (!jsc_value_is_object(message) || !jsc_value_object_has_property(message, "answer")) return std::nullopt;
  JSCValue* id = jsc_value_object_get_property(message, "answer");
  std::optional<double> out;
  if (jsc_value_is_number(id)) out = jsc_value_to_double(id);
  g_object_unref(id);
  return out ? out : std::optional<double>(0);
}

void on_reply_context(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  JSCValue* probe = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  finish_reply(std::move(pending), probe ? jsc_value_get_context(probe) : nullptr);
  if (probe) g_object_unref(probe);
}

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  Window* win = pending->win;
  if (win->closing || !win->view) {
    webkit_script_message_reply_return_error_message(pending->reply, "The window is closing");
    webkit_script_message_reply_unref(pending->reply);
    delete pending;
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(win->view, "0", -1, nullptr, nullptr, nullptr, on_reply_context, pending);
  return G_SOURCE_REMOVE;
}

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return out;
}

// {command, args}: args an object (or absent: {}) or bytes.
Result<std::pair<std::string, CommandPayload>> read_call(JSCValue* message) {
  const Error invalid{"A command call is an object {command, args}"};
  if (!jsc_value_is_object(message)) return invalid;
  std::string name = string_property(message, "command");
  if (name.empty()) return invalid;
  JSCValue* args = jsc_value_object_get_property(message, "args");
  CommandPayload payload = JsonValue::object();
  if (args && (jsc_value_is_typed_array(args) || jsc_value_is_array_buffer(args))) {
    gsize size = 0;
    const char* bytes = nullptr;
    if (jsc_value_is_typed_array(args))
      bytes = static_cast<const char*>(jsc_value_typed_array_get_data(args, &size));
    else
      bytes = static_cast<const char*>(jsc_value_array_buffer_get_data(args, &size));
    payload = BytesPayload{std::string(bytes ? bytes : "", size)};
  } else if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    char* json = jsc_value_to_json(args, 0);
    auto parsed = json ? JsonArgsText::read(json) : Result<JsonArgsText>(Error{"Command arguments must be JSON"});
    g_free(json);
    if (!parsed.ok()) {
      g_object_unref(args);
      return Error{"Command arguments must be JSON: " + parsed.error()};
    }
    payload = std::move(*parsed);
  }
  if (args) g_object_unref(args);
  return std::pair{std::move(name), std::move(payload)};
}

// Hands `deliver` to the main loop at default priority, as input events
// are. An animated page keeps the loop busy with frames (layout, paint and
// WebKit's own sources above idle priority) without a pause: a source at
// idle priority then waits until the animation ends, which for a view that
// animates while it waits for an answer is never. At default priority the
// answer or event goes out at the next turn of the loop, within a frame.
void on_main_loop(GSourceFunc deliver, gpointer data) { g_idle_add_full(G_PRIORITY_DEFAULT, deliver, data, nullptr); }

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (!showing_app_page(win->view)) {
    webkit_script_message_reply_return_error_message(reply, "Commands are only answered for the app's own page");
    return TRUE;
  }
  if (const std::optional<double> answer = asked_answer(message)) {
    reply_with_piece(win, message, *answer, reply);
    return TRUE;
  }
  auto call = read_call(message);
  if (!call.ok()) {
    webkit_script_message_reply_return_error_message(reply, call.error().c_str());
    return TRUE;
  }
  auto& [name, payload] = *call;
  auto* pending = new PendingReply{win, webkit_script_message_reply_ref(reply), {}};
  Dispatcher& target = win->shell_names.contains(name) ? *win->shell_commands : *win->page_commands;
  target.dispatch_streamed(name, std::move(payload), [pending](StreamedResult result) {
    pending->envelope = answer_envelope(std::move(result));
    on_main_loop(deliver_reply, pending);
  });
  return TRUE;
}

// ------------------------------------------------------------ events

struct EventDelivery {
  Window* win;
  PushedEvent event;
};

gboolean deliver_event(gpointer data) {
  std::unique_ptr<EventDelivery> delivery(static_cast<EventDelivery*>(data));
  Window* win = delivery->win;
  if (win->closing || !win->view || !showing_app_page(win->view)) return G_SOURCE_REMOVE;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(delivery->event.name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(delivery->event.payload_json.c_str()));
  const std::string body = std::string("window.dispatchEvent(new CustomEvent(\"") + EVENT_NAME +
                           "\", {detail: {name, payload: JSON.parse(payload)}}));";
  webkit_web_view_call_async_javascript_function(win->view, body.c_str(), -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

// ------------------------------------------------------------ navigation

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request{uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            webkit_navigation_action_is_user_gesture(action) != FALSE};
  switch (decide_navigation(request)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenExternally:
      if (auto opened = open_url(request.url); !opened.ok())
        std::fprintf(stderr, "Pellark: %s\n", opened.error().c_str());
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::Refuse:
      std::fprintf(stderr, "Pellark: navigation refused: %s\n", uri ? uri : "");
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Camera, location, notifications, …: the page asks for none of them.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (win->on_close) win->on_close();
  return FALSE;  // the window closes
}

// The page (or a WebDriver session) asked to close the view: close as the
// window's close button would.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (win->on_close) win->on_close();
  gtk_widget_destroy(win->window);
}

// Ctrl-C in the terminal (SIGINT) and SIGTERM close the window as its close
// button does, so the rows not yet written are kept as they are then. A
// second signal while the window drains is taken and ignored.
gboolean on_close_signal(gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (!std::exchange(win->close_signalled, true)) on_view_close(nullptr, win);
  return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) { return static_cast<Window*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* win = static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, win->context.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), win);
}

// The 32 x 32 window icon: the theme's dark green with a lighter disc.
GdkPixbuf* window_icon() {
  constexpr int SIZE = 32;
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, SIZE, SIZE);
  guchar* pixels = gdk_pixbuf_get_pixels(icon);
  const int stride = gdk_pixbuf_get_rowstride(icon);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      const int dx = 2 * x - SIZE + 1, dy = 2 * y - SIZE + 1;
      const bool disc = dx * dx + dy * dy <= 18 * 18;
      p[0] = disc ? 0x3d : 0x07;
      p[1] = disc ? 0xd6 : 0x10;
      p[2] = disc ? 0x8c : 0x0d;
      p[3] = 0xff;
    }
  }
  return icon;
}

// A gateway with a certificate of a local CA (the stand-in scripts/run
// starts): the view trusts the certificates kept beside that CA for the
// gateway's host only. Everything else keeps the system's trust.
void trust_local_gateway(WebKitWebContext* context, const std::string& gateway_origin) {
  const char* ca_file = std::getenv("PELLARK_GATEWAY_CA_FILE");
  auto origin = Url::try_parse(gateway_origin);
  if (!ca_file || !*ca_file || !origin) return;
  const std::string host(origin->hostname());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ca_file).parent_path(), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(entry.path().c_str(), nullptr);
    if (!cert) continue;  // a key, or not a certificate
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host.c_str());
    g_object_unref(cert);
  }
}

// WebKit's processes start with the process's file mode mask: while the
// first page loads (when the view's folders are made and its network and web
// processes start) the mask is owner-only, so what they write under the view's
// stores is the user's alone; the user's own mask comes back once the page
// has loaded, for everything written for the user (exports keep their usual
// modes).
struct OwnerOnlyMask {
  mode_t user_mask = 0;
  bool restored = false;
};

void on_first_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* mask = static_cast<OwnerOnlyMask*>(data);
  if (event != WEBKIT_LOAD_FINISHED || mask->restored) return;
  ::umask(mask->user_mask);
  mask->restored = true;
}

// A page that starts again takes none of the answers held for the one
// before it.
void on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_STARTED || win->held.empty()) return;
  win->held.clear();
  trim_heap_now_and_later(trim_on_main_loop);
}

void build_window(Window& win, const AppHandle& app, bool automation) {
  // The view's stores hold the page's gateway session: owner-only folders,
  // and whatever an earlier run left in them with wider modes tightened, so
  // that nothing WebKit writes there can be read by another local user.
  const std::filesystem::path data_dir = app.data_dir / WEBVIEW_DATA_FOLDER;
  const std::filesystem::path cache_dir = app.data_dir / WEBVIEW_CACHE_FOLDER;
  for (const auto& dir : {data_dir, cache_dir}) {
    if (auto made = make_private_tree(dir); !made.ok()) std::fprintf(stderr, "Pellark: %s\n", made.error().c_str());
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(APP_SCHEME).c_str(), serve_asset, &win, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(APP_SCHEME).c_str());
  trust_local_gateway(context, win.context.gateway_origin);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &win);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + MESSAGE_HANDLER).c_str(),
                   G_CALLBACK(on_script_message), &win);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_HANDLER, nullptr);

  win.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                          "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(win.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(win.view, "decide-policy", G_CALLBACK(on_decide_policy), &win);
  g_signal_connect(win.view, "permission-request", G_CALLBACK(on_permission_request), &win);
  g_signal_connect(win.view, "close", G_CALLBACK(on_view_close), &win);
  g_signal_connect(win.view, "load-changed", G_CALLBACK(on_page_load), &win);

  win.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(win.window);
  const WindowSettings& ws = win.context.window;
  gtk_window_set_title(window, ws.title.c_str());
  gtk_window_set_role(window, ws.label.c_str());
  gtk_window_set_default_size(window, ws.width, ws.height);
  GdkGeometry limits{};
  limits.min_width = ws.min_width;
  limits.min_height = ws.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  GdkPixbuf* icon = window_icon();
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win.view));
  g_signal_connect(win.window, "delete-event", G_CALLBACK(on_delete), &win);
  g_signal_connect(win.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace

int run_window(const WindowOptions& options) {
  g_set_prgname(APP_IDENTIFIER);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running Pellark: cannot open the display\n");
    return 1;
  }
  auto context = build_app_context_on_large_stack();
  if (!context.ok()) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", context.error().c_str());
    return 101;
  }
  g_set_application_name(context->product_name.c_str());

  Window win;
  win.context = std::move(*context);
  ShellState& shell = shell_state();
  shell.argv = options.argv;
  shell.executable = executable_path();
  configure_updater(win.context.updater, shell.executable,
                    [](const JsonValue& progress) { emit_event(UPDATER_EVENT, progress); });

  auto setup = setup_app(options.setup);
  if (!setup.ok()) {
    std::fprintf(stderr, "%s%s\n", SETUP_FAILED_PREFIX, setup.error().c_str());
    return 1;
  }
  // A close request writes the live rows not yet written; jobs go on until
  // the process ends and resume at the next start.
  CrawlJobs& jobs = *setup->jobs;
  win.on_close = [&jobs, extra = options.on_close] {
    flush_live_crawl_rows(jobs);
    if (extra) extra();
  };
  shell.on_close = win.on_close;
  // The window's page calls the gateway itself (the window trusts its CA).
  win.files = page_file_server({.gateway_origin = win.context.gateway_origin,
                                .gateway_forward = "",
                                .private_sites = private_outbound_allowed()});
  OwnerOnlyMask mask{::umask(077)};
  build_window(win, setup->app, options.automation);
  g_signal_connect(win.view, "load-changed", G_CALLBACK(on_first_load), &mask);
  setup->app.dialogs = make_gtk_dialogs(GTK_WINDOW(win.window));
  const CommandState state{setup->db.get(), &setup->app, setup->jobs.get()};
  win.page_commands = std::make_unique<Dispatcher>(command_table(), state);
  win.shell_commands = std::make_unique<Dispatcher>(shell_table(), state);
  for (const CommandEntry& spec : shell_table()) win.shell_names.insert(spec.name);

  // Pushed events reach the page on the main loop.
  auto subscription = app_events().subscribe();
  std::jthread events([&win, subscription](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto event = subscription->wait(200ms))
        on_main_loop(deliver_event, new EventDelivery{&win, std::move(*event)});
    }
  });

  webkit_web_view_load_uri(win.view, win.context.window.url.c_str());
  gtk_widget_show_all(win.window);
  const guint interrupt = g_unix_signal_add(SIGINT, on_close_signal, &win);
  const guint terminate = g_unix_signal_add(SIGTERM, on_close_signal, &win);
  gtk_main();
  g_source_remove(interrupt);
  g_source_remove(terminate);

  win.closing = true;
  events.request_stop();
  events.join();
  win.view = nullptr;
  // Jobs stop after their current batch, their rows written, and stay
  // "running" for the next start.
  const bool jobs_stopped = jobs.shutdown(DRAIN_LIMIT);
  flush_live_crawl_rows(jobs);
  stop_or_leave(*win.shell_commands, DRAIN_LIMIT);
  stop_or_leave(*win.page_commands, DRAIN_LIMIT, !jobs_stopped);
  return 0;
}

int open_window(int argc, char** argv, bool automation) {
  return run_window({default_setup_hooks(), {}, automation, {argv, argv + argc}});
}

}  // namespace pellark
