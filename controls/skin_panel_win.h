// The skinned panel, and the small GDI owners the skinned controls draw with.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace controls {

// Owns one GDI object (font, bitmap, brush, region); deletes it when replaced or destroyed.
template <typename Handle>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(Handle h) : handle_(h) {}
    ~GdiObject() { Reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    void Reset(Handle h = nullptr) {
        if (handle_) DeleteObject(handle_);
        handle_ = h;
    }
    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_ = nullptr;
};

using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;
using Region = GdiObject<HRGN>;

// A memory DC compatible with another; puts back what it selected before it is deleted, as GDI
// requires for objects that outlive the DC.
class MemoryDc {
public:
    explicit MemoryDc(HDC compatibleWith = nullptr) : dc_(CreateCompatibleDC(compatibleWith)) {}
    ~MemoryDc();
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;

    HDC Get() const { return dc_; }
    void Select(HGDIOBJ object);

private:
    HDC dc_;
    HGDIOBJ oldBitmap_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
};

// Everything drawn into Dc() reaches the target in one blit, so a repaint never flickers.
class BufferedDc {
public:
    BufferedDc(HDC target, const RECT& area);
    ~BufferedDc();
    BufferedDc(const BufferedDc&) = delete;
    BufferedDc& operator=(const BufferedDc&) = delete;

    HDC Dc() const { return mem_.Get(); }

private:
    HDC target_;
    RECT area_;
    MemoryDc mem_;
    Bitmap bitmap_;
};

class PaintScope {
public:
    explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { BeginPaint(hwnd_, &ps_); }
    ~PaintScope() { EndPaint(hwnd_, &ps_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    HDC Dc() const { return ps_.hdc; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
};

std::wstring WideFromUtf8(std::string_view utf8);

// A child window with the skin's panel face. Its window text is its caption, which it never
// draws; children go inside ChildArea(), the client area less the bevel.
class TbsSkinPanel {
public:
    static constexpr int kChildInset = 2;

    TbsSkinPanel() = default;
    ~TbsSkinPanel();
    TbsSkinPanel(const TbsSkinPanel&) = delete;
    TbsSkinPanel& operator=(const TbsSkinPanel&) = delete;

    bool Create(HWND parent, int x, int y, int width, int height, std::wstring_view caption);
    bool Create(HWND parent, int x, int y, int width, int height, std::string_view utf8Caption) {
        return Create(parent, x, y, width, height, std::wstring_view(WideFromUtf8(utf8Caption)));
    }

    HWND Hwnd() const { return hwnd_; }
    RECT ChildArea() const;

    // Paints the panel face; also answers WM_PRINTCLIENT, which children use for their
    // see-through corners.
    static void PaintFace(HDC dc, const RECT& client);

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

    HWND hwnd_ = nullptr;
};

}  // namespace controls
