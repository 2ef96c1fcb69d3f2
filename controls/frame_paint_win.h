// The skinned frame's painting: its caption, borders, outline and caption text in the active or
// the inactive look, and its caption buttons, drawn by the frame (skin_form_win.cpp) into its
// buffers at the sizes frame_geometry.h gives.
#pragma once

#include <windows.h>

#include <string>

#include "controls/fallback_font_win.h"
#include "controls/frame_geometry.h"

namespace controls::frame {

// Caption, borders, outline and text of a window w x h in one of the two looks; the buttons come
// on top later.
void DrawLook(HDC dc, const FallbackFont& font, const std::wstring& text, int w, int h, const FrameMetrics& m,
              bool active);

enum class ButtonLook { Normal, Hot, Pressed };

// One caption button in r, in its look.
void DrawButton(HDC dc, CaptionButton which, const Rect& r, ButtonLook look);

}  // namespace controls::frame
