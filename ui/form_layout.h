// Where the window's components stand: the description's placements applied to a client area
// of a given size, scaled for the screen's resolution. Portable, so the rules are tested natively.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "controls/geometry.h"

namespace ui {

struct Placement {
  std::string_view name;
  controls::Rect rect;  // in the parent's client coordinates
};

// The text height placements scale by: at the designed resolution the design stands as it is,
// whatever a substitute font measures; elsewhere the window font's measured text height.
int PlacementTextHeight(int dpi, int measured_text_height);

// The window's client size as designed, scaled.
controls::Size DesignedClientSize(int text_height);

// Every component of the description, in its order. The gauge panel takes every change of the
// client's height, the button panel keeps its height along the bottom, the buttons keep their
// places and sizes (the skin's height at any resolution), and the gauge fills its panel's client
// area.
std::vector<Placement> PlaceComponents(controls::Size client, int text_height);

// Throws std::out_of_range for a name no placement has.
const controls::Rect& PlacementOf(const std::vector<Placement>& placements, std::string_view name);

// Where the component of that name stands in the description (kComponents), which is where the
// window keeps it. Throws std::out_of_range for any other name: a description naming a component
// the window lacks must not move or fill another.
std::size_t IndexOfComponent(std::string_view name);

}  // namespace ui
