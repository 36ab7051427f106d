// Both executables' main: `pellark` (the headless host, no window toolkit)
// and `pellark-window` (built with PELLARK_WITH_WINDOW, the desktop window).
#include "app/run.hpp"
#ifdef PELLARK_WITH_WINDOW
#include "app/window.hpp"
#endif

int main(int argc, char** argv) {
#ifdef PELLARK_WITH_WINDOW
  return pellark::run(argc, argv, pellark::open_window);
#else
  return pellark::run(argc, argv, pellark::exec_window_executable);
#endif
}
