// Native file dialogs the export commands show. The desktop window installs
// GTK dialogs run on its main thread; the headless host installs none, so
// every dialog there answers "cancelled".
// Thread-safety: implementations may be called from any thread and must
// marshal to their UI thread themselves; calls block until the user answers.
#pragma once

#include <optional>
#include <string>

namespace pellark {

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // Save-file dialog starting in `folder` and proposing `file_name`; no title,
  // no filters. The chosen path, or nullopt when cancelled.
  virtual std::optional<std::string> save_file(const std::string& folder, const std::string& file_name) = 0;
  // Choose-folder dialog, starting in `start` when given (else the dialog's own
  // default). The chosen folder, or nullopt when cancelled.
  virtual std::optional<std::string> choose_folder(const std::optional<std::string>& start) = 0;
};

}  // namespace pellark
