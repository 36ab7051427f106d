/*
 * Shows GTK native file choosers on the GLib default main context and hands the chosen path back
 * to the caller. run packs the request into a DialogCall, show_dialog builds and shows a modal
 * chooser, and on_response drops the dialog and sets the promise whose future run waits on. On the
 * thread that owns the context, run iterates the loop itself until the answer arrives. From any
 * other thread, the dialog is queued onto that context and the caller blocks on the future.
 */
#include "app/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>

namespace pellark {

namespace {

// Lives on run's stack. The pointer handed to GTK stays valid because run does not return until
// the promise has been set.
struct DialogCall {
  GtkWindow* parent;
  GtkFileChooserAction action;
  std::string folder;
  std::string file_name;  // save dialogs only
  std::promise<std::optional<std::string>> answer;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  std::optional<std::string> chosen;
  // Cancel, closing the dialog or any other response leaves chosen empty. The returned name is
  // g-allocated, so it is freed after being copied.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  // Drops the reference from gtk_file_chooser_native_new before the promise wakes the caller.
  g_object_unref(dialog);
  call->answer.set_value(std::move(chosen));
}

gboolean show_dialog(gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, call->parent, call->action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (!call->folder.empty()) gtk_file_chooser_set_current_folder(chooser, call->folder.c_str());
  if (call->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, call->file_name.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // Returning G_SOURCE_REMOVE makes an invoked call run only once.
  return G_SOURCE_REMOVE;
}

class GtkDialogs final : public NativeDialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

  std::optional<std::string> save_file(const std::string& folder, const std::string& file_name) override {
    return run(DialogCall{parent_, GTK_FILE_CHOOSER_ACTION_SAVE, folder, file_name, {}});
  }

  std::optional<std::string> choose_folder(const std::optional<std::string>& start) override {
    return run(DialogCall{parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, start.value_or(""), "", {}});
  }

 private:
  std::optional<std::string> run(DialogCall call) {
    auto answer = call.answer.get_future();
    GMainContext* main = g_main_context_default();
    if (g_main_context_is_owner(main)) {
      // Called directly because this thread already owns the context; the nested loop below then
      // delivers the dialog's response signal.
      show_dialog(&call);
      while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        g_main_context_iteration(main, TRUE);
    } else {
      g_main_context_invoke(main, show_dialog, &call);
    }
    // On the queued path, this blocks the caller until on_response has run on the main thread.
    return answer.get();
  }

  GtkWindow* parent_;
};

}  // namespace

std::shared_ptr<NativeDialogs> make_gtk_dialogs(GtkWindow* parent) { return std::make_shared<GtkDialogs>(parent); }

}  // namespace pellark
