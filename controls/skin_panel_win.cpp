#include "controls/skin_panel_win.h"

namespace controls {

namespace {

constexpr wchar_t kPanelClass[] = L"SdSkinPanel";

// BlueMorph's panel: a light blue-grey face, lighter at the top, in a two-pixel bevel.
constexpr COLORREF kFaceTop = RGB(0xEC, 0xF1, 0xF8);
constexpr COLORREF kFaceBottom = RGB(0xD2, 0xDD, 0xEB);
constexpr COLORREF kOuterLight = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kOuterDark = RGB(0x7D, 0x93, 0xB2);
constexpr COLORREF kInnerLight = RGB(0xF7, 0xFA, 0xFE);
constexpr COLORREF kInnerDark = RGB(0xA9, 0xBB, 0xD2);

TRIVERTEX Vertex(int x, int y, COLORREF c) {
    return {x, y, static_cast<COLOR16>(GetRValue(c) << 8), static_cast<COLOR16>(GetGValue(c) << 8),
            static_cast<COLOR16>(GetBValue(c) << 8), 0};
}

void FillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF c) {
    RECT r{left, top, right, bottom};
    SetBkColor(dc, c);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// One bevel ring: light on the top and left, dark on the bottom and right.
void Bevel(HDC dc, const RECT& r, COLORREF light, COLORREF dark) {
    FillSolid(dc, r.left, r.top, r.right, r.top + 1, light);
    FillSolid(dc, r.left, r.top, r.left + 1, r.bottom, light);
    FillSolid(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);
    FillSolid(dc, r.right - 1, r.top, r.right, r.bottom, dark);
}

ATOM RegisterPanelClass(WNDPROC proc) {
    static ATOM atom = [proc] {
        WNDCLASSEXW wc{sizeof(wc)};
        wc.style = CS_HREDRAW | CS_VREDRAW;  // the gradient spans the whole height
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kPanelClass;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

}  // namespace

MemoryDc::~MemoryDc() {
    if (oldBitmap_) SelectObject(dc_, oldBitmap_);
    if (oldFont_) SelectObject(dc_, oldFont_);
    if (dc_) DeleteDC(dc_);
}

void MemoryDc::Select(HGDIOBJ object) {
    HGDIOBJ old = SelectObject(dc_, object);
    HGDIOBJ& slot = GetObjectType(object) == OBJ_FONT ? oldFont_ : oldBitmap_;
    if (!slot) slot = old;
}

BufferedDc::BufferedDc(HDC target, const RECT& area) : target_(target), area_(area), mem_(target) {
    bitmap_.Reset(CreateCompatibleBitmap(target, area.right - area.left, area.bottom - area.top));
    mem_.Select(bitmap_.Get());
    SetViewportOrgEx(mem_.Get(), -area.left, -area.top, nullptr);
}

BufferedDc::~BufferedDc() {
    SetViewportOrgEx(mem_.Get(), 0, 0, nullptr);
    BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top,
           mem_.Get(), 0, 0, SRCCOPY);
}

std::wstring WideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

TbsSkinPanel::~TbsSkinPanel() {
    if (hwnd_) DestroyWindow(hwnd_);
}

bool TbsSkinPanel::Create(HWND parent, int x, int y, int width, int height,
                          std::wstring_view caption) {
    if (!RegisterPanelClass(WndProc)) return false;
    std::wstring text(caption);
    CreateWindowExW(0, kPanelClass, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                    width, height, parent, nullptr, GetModuleHandleW(nullptr), this);
    return hwnd_ != nullptr;
}

RECT TbsSkinPanel::ChildArea() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    InflateRect(&r, -kChildInset, -kChildInset);
    return r;
}

void TbsSkinPanel::PaintFace(HDC dc, const RECT& client) {
    TRIVERTEX v[2] = {Vertex(client.left, client.top, kFaceTop),
                      Vertex(client.right, client.bottom, kFaceBottom)};
    GRADIENT_RECT g{0, 1};
    GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
    Bevel(dc, client, kOuterLight, kOuterDark);
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    Bevel(dc, inner, kInnerLight, kInnerDark);
}

LRESULT CALLBACK TbsSkinPanel::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TbsSkinPanel*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TbsSkinPanel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    LRESULT result = self->Handle(msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

LRESULT TbsSkinPanel::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PaintScope ps(hwnd_);
        RECT client;
        GetClientRect(hwnd_, &client);
        BufferedDc buffer(ps.Dc(), client);
        PaintFace(buffer.Dc(), client);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(hwnd_, &client);
        PaintFace(reinterpret_cast<HDC>(wp), client);
        return 0;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
        // Children's notifications belong to the window that placed them here.
        return SendMessageW(GetParent(hwnd_), msg, wp, lp);
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace controls
