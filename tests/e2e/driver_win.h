// sd_driver's parts: finding the program's windows and reading them (driver_win.cpp, with the
// command table), real input (driver_input_win.cpp), screen shots and their pixels
// (driver_screen_win.cpp) and what a screen reader reads (driver_accessible_win.cpp).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace driver {

// A command's exit code: its condition held, did not hold or timed out, or it was misused.
constexpr int kOk = 0;
constexpr int kNotMet = 1;
constexpr int kUsage = 2;

using Args = std::vector<std::wstring>;

// Byte-exact UTF-8 lines on stdout (the answer) and stderr (why a command failed).
void out(const std::wstring& line);
void err(const std::wstring& line);

std::wstring text_of(HWND hwnd);
std::wstring rect_text(const RECT& r);
int print_rect_of(HWND h);
HWND find_top(const std::wstring& title);
HWND require_top(const std::wstring& title);
std::vector<HWND> children_of(HWND top);
HWND child_by_key(HWND top, const std::wstring& key);
HWND child_with_text(HWND top, const std::wstring& text);
DWORD process_of(HWND h);
HWND visible_popup_of(DWORD pid, const wchar_t* cls);
bool poll(DWORD timeout_ms, const std::function<bool()>& done);
DWORD to_ms(const std::wstring& s);
bool is_number(const std::wstring& s);

// The commands, each given its arguments after the command's name.
int cmd_wait_window(const Args& a);
int cmd_window_rect(const Args& a);
int cmd_wait_gone(const Args& a);
int cmd_children(const Args& a);
int cmd_child_text(const Args& a);
int cmd_wait_child_text(const Args& a);
int cmd_wait_popup(const Args& a);
int cmd_answers(const Args& a);
int cmd_work_area(const Args& a);

int cmd_click_child(const Args& a);
int cmd_click_at(const Args& a);
int cmd_hover(const Args& a);
int cmd_drag(const Args& a);
int cmd_owner(const Args& a);
int cmd_move_to(const Args& a);
int cmd_key(const Args& a);
int cmd_key_ahead(const Args& a);
int cmd_post_ahead(const Args& a);

int cmd_screenshot(const Args& a);
int cmd_screenshot_window(const Args& a);
int cmd_syscolor(const Args& a);
int cmd_boxes(const Args& a);
int cmd_ink_span(const Args& a);
int cmd_text_width(const Args& a);

int cmd_acc(const Args& a);
int cmd_acc_do(const Args& a);
int cmd_acc_do_later(const Args& a);

}  // namespace driver
