// The desktop window's native dialogs: GTK file choosers shown on the main
// thread. Callers on other threads wait while the main loop runs the dialog;
// a call from the main thread itself runs a nested loop until the answer.
// Thread-safety: as NativeDialogs.
#pragma once

#include <memory>

#include "app/dialogs.hpp"

typedef struct _GtkWindow GtkWindow;

namespace pellark {

// Dialogs kept above `parent` (which must outlive every call).
std::shared_ptr<NativeDialogs> make_gtk_dialogs(GtkWindow* parent);

}  // namespace pellark
