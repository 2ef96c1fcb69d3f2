/*
 * Measures and draws text in one requested font, with other faces filling in for characters it
 * lacks. FontsOf picks a font for each character, LayoutOf joins equal neighbours into pieces, and
 * MeasuredLayoutOf gathers the pieces by font into strokes, which Draw passes to ExtTextOutW. Runs
 * needs only the pieces, while Extent and Draw need the measured layout. The latest layout and the
 * fallback fonts are cached in mutable members, so even const calls change the object, and a
 * layout reference holds its text only until another text is asked for.
 */
#include "controls/fallback_font_win.h"

#include <algorithm>
#include <cwchar>

namespace controls {
namespace {

// The Korean faces Windows has shipped, the ones of its own user interface first; Gulim and
// the rest came with every Windows before 10 and are an optional feature since.
constexpr const wchar_t* kKoreanFaces[] = {
    L"Malgun Gothic", L"Gulim", L"Dotum", L"Batang", L"Gungsuh", L"GulimChe", L"DotumChe", L"BatangChe", L"GungsuhChe",
};

// The index GetGlyphIndicesW writes for a character without a glyph when
// GGI_MARK_NONEXISTING_GLYPHS is passed.
constexpr WORD kMissingGlyph = 0xFFFF;

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

// EnumFontFamiliesExW calls NoteFound only for a match, so found stays false for a face that is
// not there. DEFAULT_CHARSET keeps the character set from narrowing the search.
bool Installed(HDC dc, const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

int CALLBACK CollectHangulFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM faces) {
  auto& found = *reinterpret_cast<std::vector<std::wstring>*>(faces);
  const std::wstring face = font->lfFaceName;
  // A bitmap font has only its own sizes; an '@' face is the same face laid out vertically.
  if ((type & RASTER_FONTTYPE) || face.empty() || face[0] == L'@') return 1;
  // The enumeration can report a face more than once, and the list already holds the faces found
  // by name, so each is added only if new. Returning 1 keeps the enumeration going.
  if (std::find(found.begin(), found.end(), face) == found.end()) found.push_back(face);
  return 1;
}

// One index per UTF-16 unit, at the same position as in text. When the call fails all are 0, which
// differs from kMissingGlyph, so no character counts as missing.
std::vector<WORD> GlyphIndices(HDC dc, std::wstring_view text) {
  std::vector<WORD> indices(text.size(), 0);
  if (!text.empty() && GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), indices.data(),
                                        GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    std::fill(indices.begin(), indices.end(), WORD{0});  // nothing known: leave it to the face
  return indices;
}

}  // namespace

const std::vector<std::wstring>& HangulFallbackFaces() {
  static const std::vector<std::wstring> faces = [] {
    std::vector<std::wstring> found;
    const ScreenDc screen;
    for (const wchar_t* face : kKoreanFaces) {
      if (Installed(screen.Get(), face)) found.push_back(face);
    }
    LOGFONTW hangul{};
    hangul.lfCharSet = HANGUL_CHARSET;
    // Runs after the search by name: FontsOf tries the faces in list order, so those appended here
    // come last.
    EnumFontFamiliesExW(screen.Get(), &hangul, CollectHangulFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
  }();
  return faces;
}

std::vector<size_t> MissingGlyphs(HDC dc, std::wstring_view text) {
  const std::vector<WORD> indices = GlyphIndices(dc, text);
  std::vector<size_t> missing;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] == kMissingGlyph) missing.push_back(i);
  }
  return missing;
}

FallbackFont::FallbackFont(const wchar_t* face, int height, bool bold)
    : requested_(CreateWindowFont(face, height, bold)) {}

TEXTMETRICW FallbackFont::Metrics(HDC dc) const {
  const Selection selected(dc, requested_.get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  return metrics;
}

// The requested font with another face, at its character height (a positive, cell height would
// give a face with more leading smaller characters) and its weight.
HFONT FallbackFont::FallbackAt(size_t index) const {
  // The handle returned is borrowed; fallbacks_ owns the font. If creation fails the entry stays
  // null and the next call tries again.
  Fallback& fallback = fallbacks_[index];
  if (fallback.font) return fallback.font.get();
  LOGFONTW font{};
  if (!GetObjectW(requested_.get(), sizeof font, &font)) return nullptr;
  const MemoryDc dc;
  const TEXTMETRICW metrics = Metrics(dc.Get());
  // A negative lfHeight asks for a character height, the cell less its internal leading: 16 with a
  // leading of 3 gives -13.
  font.lfHeight = -(metrics.tmHeight - metrics.tmInternalLeading);
  font.lfWidth = 0;
  font.lfCharSet = HANGUL_CHARSET;
  wcsncpy(font.lfFaceName, fallback.face.c_str(), LF_FACESIZE - 1);
  font.lfFaceName[LF_FACESIZE - 1] = L'\0';
  fallback.font.reset(CreateFontIndirectW(&font));
  return fallback.font.get();
}

// Each character's font: the requested one if it has the glyph, else the first fallback that
// has it; what no face has stays with the requested one, which shows its box.
std::vector<HFONT> FallbackFont::FontsOf(std::wstring_view text) const {
  std::vector<HFONT> fonts(text.size(), requested_.get());
  MemoryDc dc;
  dc.Select(requested_.get());
  std::vector<size_t> missing = MissingGlyphs(dc.Get(), text);
  // The list is filled at the first gap, so text the requested font covers never sets off the font
  // enumeration.
  if (!missing.empty() && fallbacks_.empty()) {
    for (const std::wstring& face : HangulFallbackFaces()) fallbacks_.push_back({face, nullptr});
  }
  for (size_t k = 0; k < fallbacks_.size() && !missing.empty(); ++k) {
    const HFONT fallback = FallbackAt(k);
    if (!fallback || !dc.Select(fallback)) continue;
    // Looks up the whole text, not just the gaps, because the positions in missing index into it.
    const std::vector<WORD> indices = GlyphIndices(dc.Get(), text);
    // A character leaves missing with the first face that has it, so later faces cannot take it
    // over, and the outer loop ends once none are left.
    std::erase_if(missing, [&](size_t i) {
      if (indices[i] == kMissingGlyph) return false;
      fonts[i] = fallback;
      return true;
    });
  }
  return fonts;
}

const FallbackFont::Layout& FallbackFont::LayoutOf(std::wstring_view text) const {
  if (text == layout_.text) return layout_;  // the empty text's layout is the empty one
  const std::vector<HFONT> fonts = FontsOf(text);
  Layout layout;
  layout.text = text;
  for (size_t start = 0; start < text.size();) {
    size_t end = start + 1;
    while (end < text.size() && fonts[end] == fonts[start]) ++end;
    // Fonts A A K K A give the pieces {0, 2, A}, {2, 2, K} and {4, 1, A}.
    layout.pieces.push_back({start, end - start, fonts[start]});
    start = end;
  }
  // The new layout arrives with measured false, so the previous text's extent and strokes are
  // never used for this one.
  layout_ = std::move(layout);
  return layout_;
}

// LayoutOf must come first: it keeps a measured layout if the text is unchanged and otherwise
// replaces it with an unmeasured one.
const FallbackFont::Layout& FallbackFont::MeasuredLayoutOf(HDC dc, std::wstring_view text) const {
  LayoutOf(text);
  if (layout_.measured) return layout_;
  const TEXTMETRICW metrics = Metrics(dc);
  layout_.extent = {0, metrics.tmHeight};
  layout_.ascent = metrics.tmAscent;
  std::vector<INT> ends;
  for (const Piece& piece : layout_.pieces) {
    const Selection selected(dc, piece.font);
    const int length = static_cast<int>(piece.length);
    ends.assign(piece.length, 0);
    SIZE size{};
    GetTextExtentExPointW(dc, layout_.text.data() + piece.start, length, 0, nullptr, ends.data(), &size);
    const int left = static_cast<int>(layout_.extent.cx);
    auto same = std::find_if(layout_.strokes.begin(), layout_.strokes.end(),
                             [&](const Stroke& s) { return s.font == piece.font; });
    if (same != layout_.strokes.end()) {
      // Widens the font's last advance to jump the gap since its previous piece. If A ends at 10
      // and a K piece 20 wide follows, the next A piece has left 30, so A's last character
      // advances 20 more.
      same->advances.back() += left - same->right;  // over the other fonts' characters
    } else {
      layout_.strokes.push_back({piece.font, left, left, {}, {}});
      same = layout_.strokes.end() - 1;
    }
    Stroke& stroke = *same;
    stroke.characters.append(layout_.text, piece.start, piece.length);
    // GetTextExtentExPointW gives running totals from the piece's start, while ExtTextOutW wants
    // single steps: 6, 13, 21 become 6, 7, 8.
    for (size_t i = 0; i < piece.length; ++i) stroke.advances.push_back(ends[i] - (i ? ends[i - 1] : 0));
    layout_.extent.cx += size.cx;
    stroke.right = static_cast<int>(layout_.extent.cx);
  }
  layout_.measured = true;
  return layout_;
}

std::vector<FallbackFont::Run> FallbackFont::Runs(std::wstring_view text) const {
  std::vector<Run> runs;
  // The views are cut from the caller's text, not from layout_.text, so a later layout does not
  // invalidate them.
  for (const Piece& piece : LayoutOf(text).pieces) runs.push_back({text.substr(piece.start, piece.length), piece.font});
  return runs;
}

SIZE FallbackFont::Extent(HDC dc, std::wstring_view text) const { return MeasuredLayoutOf(dc, text).extent; }

MeasureText FallbackFont::Measure(HDC dc) const {
  return [this, dc](std::wstring_view text) { return static_cast<int>(Extent(dc, text).cx); };
}

void FallbackFont::Draw(HDC dc, int x, int y, std::wstring_view text, const RECT* clip) const {
  const Layout& layout = MeasuredLayoutOf(dc, text);
  const int baseline = y + layout.ascent;
  // Baseline alignment puts faces of different ascents on one line, and TA_NOUPDATECP makes each
  // call start at the x it is given rather than at the current position. The caller's alignment is
  // put back at the end.
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_BASELINE | TA_NOUPDATECP);
  for (const Stroke& stroke : layout.strokes) {
    const Selection selected(dc, stroke.font);
    ExtTextOutW(dc, x + stroke.left, baseline, clip ? ETO_CLIPPED : 0, clip, stroke.characters.data(),
                static_cast<UINT>(stroke.characters.size()), stroke.advances.data());
  }
  SetTextAlign(dc, oldAlign);
}

}  // namespace controls
