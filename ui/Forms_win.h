// The application object: one per process, it owns the hidden application window that
// carries the title on the task bar and runs the event loop.
#pragma once

#include <windows.h>

#include <string_view>

namespace ui {

class TApplication {
 public:
  void Initialize();
  void SetTitle(std::string_view title);
  HWND Handle() const { return handle_; }
  // Runs the event loop until the main window has closed; returns the exit code.
  int Run();

 private:
  HWND handle_ = nullptr;
};

TApplication& Application();

}  // namespace ui
