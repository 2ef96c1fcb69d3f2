# Sourced by e2e.sh: the window itself. Its layout and look as the build leaves them, at 96 and
# at 120 dpi; its window menu; moved and resized by hand; a button under the pointer; its Hangul
# under an English locale.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh sets the run's variables and reads server_options

size_of() { local l t r b; read -r l t r b <<<"$1"; echo "$((r - l)) $((b - t))"; }

# Window-relative expectations at 96 dpi: 7 px frame, 30 px caption, panel at client y 67.
offset_is() { # RECT DX DY W H
  local l t r b wl wt
  read -r l t r b <<<"$1"
  read -r wl wt _ _ <<<"$(window_rect)"
  [ "$((l - wl)) $((t - wt)) $((r - l)) $((b - t))" = "$2 $3 $4 $5" ] ||
    { echo "  at $((l - wl)),$((t - wt)) size $((r - l))x$((b - t)), want $2,$3 size $4x$5" >&2; return 1; }
}

# The designed client size or the designed outer size may be the one kept.
outer_size_ok() {
  local size
  size=$(size_of "$(window_rect)")
  case "$size" in "673 157" | "675 157") ;; *) echo "  outer size $size" >&2; return 1 ;; esac
}

scenario_start_layout() {
  shot before
  start_app
  shot start
  check "initial gauge text" gauge_is "${TEXT_START}0%"
  check "outer size 673 x 157 (client 659 x 120) or 675 x 157" outer_size_ok
  check "left button at client 6,72, 316 x 39" offset_is "$(child_rect "$SD_BUTTON1")" 13 102 316 39
  check "right button at client 333,72, 316 x 39" offset_is "$(child_rect "$SD_BUTTON2")" 340 102 316 39
  check "gauge fills its panel inset by 2" offset_is "$(gauge_rect)" 9 32 655 63
  check "corners cut by the outline mask" python3 "$here/pixels.py" corners "$work/start.bmp" "$work/before.bmp" "$(window_rect)"
  local panel wl wt wr
  read -r wl wt wr _ <<<"$(window_rect)"
  panel="$((wl + 7)) $((wt + 30 + 67)) $((wr - 7)) $((wt + 30 + 120))"
  check "two buttons drawn at their places" python3 "$here/pixels.py" buttons "$work/start.bmp" "$panel" \
    "$(child_rect "$SD_BUTTON1")" "$(child_rect "$SD_BUTTON2")"
  check "gauge outline, empty bar" python3 "$here/pixels.py" gauge "$work/start.bmp" "$(gauge_rect)" \
    "$(drv syscolor btnshadow)" "$(drv syscolor window)" 0 0
  click_close
  check "close button with no transfer ends the program at once" poll 10 app_exited
  check "exit code 0" exit_code_is 0
}

# At 120 dpi the window font grows with the resolution and every placement by the ratio of that
# font's text height to 13 px, but the skin keeps its buttons 39 px high. The text height is read
# back from the client width, and every other placement must follow the same ratio.
placements_scaled() {
  python3 - "$(window_rect)" "$(child_rect "$SD_BUTTON1")" "$(child_rect "$SD_BUTTON2")" "$(gauge_rect)" <<'EOF'
import sys
wl, wt, wr, wb = map(int, sys.argv[1].split())
def scaled(px, th):  # rounded half away from zero, like MulDiv
    return (px * th * 2 + 13) // 26
client_w, client_h = wr - wl - 14, wb - wt - 37
heights = [th for th in range(14, 40) if scaled(659, th) == client_w]
if not heights:
    sys.exit(f"  client width {client_w} is no scaling of 659")
th = heights[0]
def rel(rect):
    l, t, r, b = map(int, rect.split())
    return [l - wl - 7, t - wt - 30, r - l, b - t]
top = client_h - scaled(53, th)
want = {"client height": (client_h, scaled(120, th)),
        "button 1": (rel(sys.argv[2]), [scaled(6, th), top + scaled(5, th), scaled(316, th), 39]),
        "button 2": (rel(sys.argv[3]), [scaled(333, th), top + scaled(5, th), scaled(316, th), 39]),
        "gauge": (rel(sys.argv[4]), [2, 2, client_w - 4, top - 4])}
bad = [f"  {k}: {got}, want {exp} (text height {th})" for k, (got, exp) in want.items() if got != exp]
if bad:
    print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad or th <= 13 else 0)
EOF
}
scenario_scaled_120dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
  wineserver -k 2>/dev/null
  sd_wine_up
  start_app
  shot scaled
  check "window and placements scale with the font's text height, the buttons stay 39 high" placements_scaled
  check "initial gauge text" gauge_is "${TEXT_START}0%"
  click "$SD_BUTTON1"
  check "action 1 works at 120 dpi" poll 30 gauge_is "${TEXT_DONE}0%"
  check "the started setup left its marker" marker_appears "$work/$SD_NOMIK"
}

# The window menu: its caption button opens it, a second click on the button closes it, and
# Escape leaves it; Alt+Space opens it with its one item, and Enter takes it, which closes the
# window like any close with no transfer.
click_menu_button() { drv click-at "$SD_TITLE" "$CAPTION_BUTTON_INSET" "$CAPTION_BUTTON_Y" >/dev/null; }
scenario_window_menu() {
  start_app
  click_menu_button
  check "the menu button opens the window menu" menu_open
  shot menu_button
  click_menu_button
  check "a second click on the button closes it" poll 10 menu_closed
  sleep 0.5
  check "and it stays closed" menu_closed
  click_menu_button
  check "the button opens it again" menu_open
  drv key "$SD_TITLE" escape
  check "Escape closes the menu" poll 10 menu_closed
  check "and leaves the window up" window_up
  drv key "$SD_TITLE" alt+space
  check "Alt+Space opens the menu" menu_open
  shot menu
  drv key "$SD_TITLE" enter
  check "its item closes the window" poll 10 app_exited
  check "exit code 0" exit_code_is 0
}

between() { # LOW VALUE HIGH
  [ "$1" -le "$2" ] && [ "$2" -le "$3" ] || { echo "  $2 is not within $1..$3" >&2; return 1; }
}

# The pointer rests on a button: its caption turns white, and its hint shows after half a
# second for two and a half. The bounds leave room for a busy machine's late timers only.
scenario_hover() {
  # The pointer leaves the middle of the screen, where a button may come up, before the window
  # does: a busy program could see it rest there and start the hint's timer early.
  drv move-to 1 1
  start_app
  shot normal
  local seen appeared shown text
  seen=$(drv hover "$SD_TITLE" "$SD_BUTTON1" "$(sd_winpath "$work")\\hovered.bmp")
  sd_png_of "$work/hovered" | as_shot_line
  IFS=$'\t' read -r appeared shown text <<<"$seen"
  echo "  hint \"$text\" after ${appeared:-?} ms for ${shown:-?} ms"
  check "the hint is \"button hint\"" [ "$text" = "button hint" ]
  check "it shows 500 ms after the pointer came" between 450 "${appeared:-0}" 1500
  check "it stays about 2.5 s" between 2000 "${shown:-0}" 4000
  check "the hovered button's caption is white, the other button unchanged" python3 "$here/pixels.py" hovered \
    "$work/hovered.bmp" "$work/normal.bmp" "$(child_rect "$SD_BUTTON1")" "$(child_rect "$SD_BUTTON2")"
  click_close
  check "program ends" poll 10 app_exited
}

rect_is() { # GOT WANT: two "left top right bottom" rects
  [ "$1" = "$2" ] || { echo "  rect $1, want $2" >&2; return 1; }
}
size_is() { # RECT W H
  [ "$(size_of "$1")" = "$2 $3" ] || { echo "  size $(size_of "$1"), want $2 $3" >&2; return 1; }
}
drag() { drv drag "$SD_TITLE" "$@"; }

# The window by hand: moved by its caption, pulled towards the work area's edge, resized from an
# edge and a corner down to its smallest size, and still closing from its caption button.
scenario_drag_and_resize() {
  start_app
  local l t r b wl gw gh
  read -r l t r b <<<"$(window_rect)"
  check "dragging the caption moves the window" rect_is "$(drag 200 15 60 40)" \
    "$((l + 60)) $((t + 40)) $((r + 60)) $((b + 40))"
  read -r wl _ _ _ <<<"$(drv work-area)"
  read -r l t r b <<<"$(window_rect)"
  check "5 px from the work area's left edge it does not snap" rect_is "$(drag 200 15 $((wl + 5 - l)) 0)" \
    "$((wl + 5)) $t $((wl + 5 + r - l)) $b"
  read -r l t r b <<<"$(window_rect)"
  check "4 px from it, it snaps flush" rect_is "$(drag 200 15 $((wl + 4 - l)) 0)" "$wl $t $((wl + r - l)) $b"
  read -r l t r b <<<"$(window_rect)"
  read -r gw gh <<<"$(size_of "$(gauge_rect)")"
  check "the right edge widens the window" rect_is "$(drag $((r - l - 2)) 80 80 0)" "$l $t $((r + 80)) $b"
  check "the bottom edge makes it taller" rect_is "$(drag 300 $((b - t - 2)) 0 50)" "$l $t $((r + 80)) $((b + 50))"
  shot resized
  check "the gauge takes both changes" size_is "$(gauge_rect)" $((gw + 80)) $((gh + 50))
  check "the left button keeps its size and goes down with the bottom panel" \
    offset_is "$(child_rect "$SD_BUTTON1")" 13 152 316 39
  read -r l t r b <<<"$(window_rect)"
  check "the bottom-right corner shrinks it to its smallest, 216 x 37" size_is "$(drag $((r - l - 2)) $((b - t - 10)) -2000 -2000)" 216 37
  shot smallest
  click_close
  check "the close button still ends the program" poll 10 app_exited
  check "exit code 0" exit_code_is 0
}

# Under an English locale Wine links no font to Arial, as a Windows outside Korea need not: the
# window's own fallback must show the Hangul. The box that a face draws for a character it lacks
# is searched for in the gauge and the buttons, and the caption's text must be as wide as its
# glyphs are, not its boxes (too small there to be searched for).
no_boxes() { # SHOT.bmp RECT FONT_HEIGHT dark|light
  local n
  n=$(drv boxes "$@") || return 1
  [ "$n" = 0 ] || { echo "  $n boxes" >&2; return 1; }
}
caption_text_as_wide_as_its_glyphs() { # SHOT.bmp
  local l t r b first last glyphs boxes width
  read -r l t r b <<<"$(window_rect)"
  read -r first last <<<"$(drv ink-span "$1" "$((l + 40)) $((t + 4)) $((r - 40)) $((t + 26))" light)"
  read -r glyphs boxes <<<"$(drv text-width 14 "$SD_TITLE")"
  width=$((last - first + 1))
  echo "  caption text $width px wide; $glyphs px with its glyphs, $boxes px as Arial's boxes"
  [ "$width" -ge $((glyphs - 4)) ] && [ "$width" -le $((glyphs + 3)) ]
}
scenario_hangul_english_locale() {
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  start_app
  shot english
  local bmp
  bmp="$(sd_winpath "$work")\\english.bmp"
  check "no box in the gauge" no_boxes "$bmp" "$(gauge_rect)" -19 dark
  check "none in button 1" no_boxes "$bmp" "$(child_rect "$SD_BUTTON1")" -19 dark
  check "none in button 2" no_boxes "$bmp" "$(child_rect "$SD_BUTTON2")" -19 dark
  check "the caption's text is drawn with its glyphs" caption_text_as_wide_as_its_glyphs "$bmp"
  click "$SD_BUTTON1"
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  shot english_done
  check "no box in the completion text" no_boxes "$(sd_winpath "$work")\\english_done.bmp" "$(gauge_rect)" -19 dark
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 10 app_exited
}
