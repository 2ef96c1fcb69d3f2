#include "ui/form_layout.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "controls/button_layout.h"
#include "controls/scaling.h"
#include "ui/UMain_form.h"

namespace ui {
namespace {

[[noreturn]] void FailNoComponentNamed(std::string_view name) {
  throw std::out_of_range("no component named " + std::string(name));
}

int Scaled(int px, int text_height) { return controls::ScaleByTextHeight(px, text_height); }

controls::Size SizeOf(const controls::Rect& r) { return {r.Width(), r.Height()}; }

// A parent must stand before its children in kComponents, or PlacementOf throws here.
controls::Size ParentSize(const std::vector<Placement>& placed, std::string_view parent, controls::Size client) {
  return parent.empty() ? client : SizeOf(PlacementOf(placed, parent));
}

// Height taken along the bottom of parent by the components anchored there.
int BottomBandHeight(std::string_view parent, int text_height) {
  int height = 0;
  for (const ComponentDescription& item : kComponents) {
    // Scaled one by one, as Place scales the band itself, so rounding opens no gap between a
    // single band and the area above it.
    if (item.parent == parent && item.anchor == Anchor::Bottom) height += Scaled(item.designed.height, text_height);
  }
  return height;
}

controls::Rect Place(const ComponentDescription& item, controls::Size parent, int text_height) {
  const Bounds& d = item.designed;
  switch (item.anchor) {
    case Anchor::FillAbove:
      return {0, 0, parent.width, std::max(0, parent.height - BottomBandHeight(item.parent, text_height))};
    case Anchor::Bottom: {
      const int height = Scaled(d.height, text_height);
      // In a parent 30 high, a band of 40 starts at max(0, -10) = 0 and is cut to 30.
      return {0, std::max(0, parent.height - height), parent.width, parent.height};
    }
    case Anchor::FillParentClient:
      // The inset is the panel's bevel, drawn at its own size at any resolution.
      return {d.left, d.top, std::max(d.left, parent.width - d.left), std::max(d.top, parent.height - d.top)};
    case Anchor::Fixed:
      break;
  }
  const int left = Scaled(d.left, text_height);
  const int top = Scaled(d.top, text_height);
  // The skin, not the description, decides how high its buttons are.
  const int height =
      item.kind == ComponentKind::SpeedButton ? controls::kSkinButtonHeight : Scaled(d.height, text_height);
  // Adding the scaled width to left keeps buttons of equal designed width equal, wherever rounding
  // puts their left edges.
  return {left, top, left + Scaled(d.width, text_height), top + height};
}

}  // namespace

int PlacementTextHeight(int dpi, int measured_text_height) {
  return dpi == controls::kDesignDpi ? controls::kDesignTextHeight : measured_text_height;
}

controls::Size DesignedClientSize(int text_height) {
  return {Scaled(kFrmMain.client_width, text_height), Scaled(kFrmMain.client_height, text_height)};
}

std::vector<Placement> PlaceComponents(controls::Size client, int text_height) {
  std::vector<Placement> placed;
  for (const ComponentDescription& item : kComponents) {
    placed.push_back({item.name, Place(item, ParentSize(placed, item.parent, client), text_height)});
  }
  return placed;
}

const controls::Rect& PlacementOf(const std::vector<Placement>& placements, std::string_view name) {
  for (const Placement& p : placements) {
    if (p.name == name) return p.rect;
  }
  FailNoComponentNamed(name);
}

std::size_t IndexOfComponent(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kComponents); ++i) {
    if (kComponents[i].name == name) return i;
  }
  FailNoComponentNamed(name);
}

}  // namespace ui
