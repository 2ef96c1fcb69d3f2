// The main window's description: its components, their placements, texts and fonts, the
// HTTP client's settings and which handler serves which event. Applied once when the
// window is created; no handler sets any of it. The look the components bring themselves, the
// skin's colours and caption font and the gauge's own colour and font, is in
// controls/skin_colors.h; the transitions' periods are in controls/transition.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/IdHTTP.h"
#include "res/product.h"

namespace ui {

struct HttpSettings {
  std::string_view accept;
  std::string_view user_agent;
  std::string_view content_type;
  std::int64_t content_length;
  std::int64_t content_range_start;
  std::int64_t content_range_end;
  int proxy_port;
  bool handle_redirects;
  http::TIdHTTPProtocolVersion protocol_version;
  std::uint16_t port;
};

inline constexpr HttpSettings kHttpSettings{SD_REQUEST_ACCEPT,
                                            SD_REQUEST_USER_AGENT,
                                            SD_REQUEST_CONTENT_TYPE,
                                            -1,
                                            0,
                                            0,
                                            0,
                                            false,
                                            http::TIdHTTPProtocolVersion::pv1_1,
                                            80};

// A component's place as the form designer states it: its left and top corner and its size.
// The layout turns each into a controls::Rect, the half-open box every control draws in.
struct Bounds {
  int left, top, width, height;
};

struct FontDescription {
  std::string_view face;
  int height;  // negative: character height without internal leading
  bool bold;
};

inline constexpr std::string_view kApplicationTitle = SD_PRODUCT_NAME;

struct FormDescription {
  std::string_view name;
  std::string_view caption;
  int client_width, client_height;
  FontDescription font;
};

inline constexpr FormDescription kFrmMain{"FrmMain", SD_WINDOW_CAPTION, 659, 120, {"MS Sans Serif", -11, false}};

enum class ComponentKind { Panel, Gauge, SpeedButton };
enum class Anchor { FillAbove, Bottom, FillParentClient, Fixed };
enum class Handler { None, bsSkinSpeedButton2Click, bsSkinSpeedButton1Click };

struct ComponentDescription {
  std::string_view name;
  ComponentKind kind;
  std::string_view parent;  // empty: the window
  Bounds designed;          // at 96 dpi, in the parent's client coordinates
  Anchor anchor;
  std::string_view caption;
  Handler on_click;
  // The digit whose key, in the top row or on the numeric keypad, presses the button while the
  // window is active, as does Alt with the top row's; 0 for none.
  char key_digit = 0;
};

// Placement rules: the gauge panel takes every change of the window's height, the button
// panel keeps its height along the bottom, the buttons keep their places and sizes. The
// buttons are designed 40 high; the skin makes them 39.
inline constexpr ComponentDescription kComponents[] = {
    {"bsSkinPanel3", ComponentKind::Panel, "", {0, 0, 659, 67}, Anchor::FillAbove, "bsSkinPanel3", Handler::None},
    {"bsSkinGauge1",
     ComponentKind::Gauge,
     "bsSkinPanel3",
     {2, 2, 655, 63},
     Anchor::FillParentClient,
     "",
     Handler::None},
    {"bsSkinPanel1", ComponentKind::Panel, "", {0, 67, 659, 53}, Anchor::Bottom, "bsSkinPanel1", Handler::None},
    {"bsSkinSpeedButton2",
     ComponentKind::SpeedButton,
     "bsSkinPanel1",
     {6, 5, 316, 40},
     Anchor::Fixed,
     "1. Nomik3.0 (GIS엔진)설치",
     Handler::bsSkinSpeedButton2Click,
     '1'},
    {"bsSkinSpeedButton1",
     ComponentKind::SpeedButton,
     "bsSkinPanel1",
     {333, 5, 316, 40},
     Anchor::Fixed,
     "2. Orvane/Professional  설치",
     Handler::bsSkinSpeedButton1Click,
     '2'},
};

// Both buttons' caption font, in place of the skin's; it keeps its size at every resolution.
inline constexpr FontDescription kButtonFont{"Arial", -19, true};
inline constexpr std::string_view kButtonHint = "button hint";
// What assistive technology reads of each button beyond its caption: its default action's name,
// and a description that names its key ("단축키 1", shortcut key 1); the window's texts stay as
// they are.
inline constexpr std::string_view kButtonDefaultAction = "누르기";
inline constexpr std::string_view kButtonKeyDescription = "단축키 ";

}  // namespace ui
