#include "ui/form_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "ui/UMain_form.h"

namespace ui {
namespace {

using controls::Rect;

struct Expected {
  const char* name;
  Rect rect;
};

void ExpectPlacements(controls::Size client, int text_height, std::initializer_list<Expected> expected) {
  const std::vector<Placement> placed = PlaceComponents(client, text_height);
  for (const Expected& e : expected) {
    const Rect& r = PlacementOf(placed, e.name);
    EXPECT_EQ(r, e.rect) << e.name << " at " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
  }
}

TEST(FormLayout, TheDesignStandsAtTheDesignedSize) {
  EXPECT_EQ(DesignedClientSize(13), (controls::Size{659, 120}));
  ExpectPlacements({659, 120}, 13,
                   {{"bsSkinPanel3", {0, 0, 659, 67}},
                    {"bsSkinGauge1", {2, 2, 657, 65}},
                    {"bsSkinPanel1", {0, 67, 659, 120}},
                    {"bsSkinSpeedButton2", {6, 5, 322, 44}},
                    {"bsSkinSpeedButton1", {333, 5, 649, 44}}});
}

TEST(FormLayout, TheGaugePanelTakesEveryChangeOfSize) {
  ExpectPlacements({900, 300}, 13,
                   {{"bsSkinPanel3", {0, 0, 900, 247}},
                    {"bsSkinGauge1", {2, 2, 898, 245}},
                    {"bsSkinPanel1", {0, 247, 900, 300}},
                    {"bsSkinSpeedButton2", {6, 5, 322, 44}},
                    {"bsSkinSpeedButton1", {333, 5, 649, 44}}});
  // The smallest window leaves no room above the buttons; nothing turns negative.
  ExpectPlacements(
      {202, 40}, 13,
      {{"bsSkinPanel3", {0, 0, 202, 0}}, {"bsSkinGauge1", {2, 2, 200, 2}}, {"bsSkinPanel1", {0, 0, 202, 40}}});
}

// 16 px of text where the design had 13 (120 dpi): every placement grows by 16/13, rounded,
// except the buttons' height, which the skin keeps at 39.
TEST(FormLayout, PlacementsScaleWithTheWindowFontsTextHeight) {
  EXPECT_EQ(PlacementTextHeight(96, 17), 13);
  EXPECT_EQ(PlacementTextHeight(120, 16), 16);
  EXPECT_EQ(DesignedClientSize(16), (controls::Size{811, 148}));
  ExpectPlacements({811, 148}, 16,
                   {{"bsSkinPanel3", {0, 0, 811, 83}},
                    {"bsSkinGauge1", {2, 2, 809, 81}},
                    {"bsSkinPanel1", {0, 83, 811, 148}},
                    {"bsSkinSpeedButton2", {7, 6, 396, 45}},
                    {"bsSkinSpeedButton1", {410, 6, 799, 45}}});
}

// The window finds its components by the description's names; a name it has no component of is
// refused, not taken for the last one.
TEST(FormLayout, AnUnknownComponentNameIsRefused) {
  for (std::size_t i = 0; i < std::size(kComponents); ++i) EXPECT_EQ(IndexOfComponent(kComponents[i].name), i);
  EXPECT_THROW(IndexOfComponent("bsSkinPanel2"), std::out_of_range);
  EXPECT_THROW(IndexOfComponent(""), std::out_of_range);
  EXPECT_THROW(PlacementOf(PlaceComponents({659, 120}, 13), "bsSkinPanel2"), std::out_of_range);
}

}  // namespace
}  // namespace ui
