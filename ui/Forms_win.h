// The application object: one per process, it owns the hidden application window that
// carries the title on the task bar and knows the main window. The program entry (app/) runs
// the thread's event loop, platform::RunEventLoop.
#pragma once

#include <windows.h>

#include <string_view>

namespace ui {

class TApplication {
 public:
  void Initialize();
  void SetTitle(std::string_view title);
  HWND Hwnd() const { return hwnd_; }
  // The window whose closing ends the program; closing this one is handed to it.
  void SetMainWindow(HWND main);
  HWND MainWindow() const { return main_; }

 private:
  HWND hwnd_ = nullptr;
  HWND main_ = nullptr;
};

TApplication& Application();

}  // namespace ui
