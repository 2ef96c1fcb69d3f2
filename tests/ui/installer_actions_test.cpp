/*
 * Checks that a host, an action and a token combine into one download URL, and that an action
 * leads to its own settings. A host may carry a port, while a malformed host or token gives
 * std::nullopt instead of a URL. The two actions differ in ct_id and pds_id, and the token goes
 * into f.
 */
#include "ui/installer_actions.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(DownloadAddress, FollowsTheSupportServersQuery) {
  EXPECT_EQ(DownloadAddress("download.orvane.example", kNomik30Action, "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"),
            "http://download.orvane.example/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130"
            "&f=3f9a1c7e5b2d4f608a1e9c3b7d5f2a40");
  EXPECT_EQ(DownloadAddress("127.0.0.1:18080", kOrvaneProAction, "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6"),
            "http://127.0.0.1:18080/index.php?m_name=board&sub_name=download&b_id=13&ct_id=215&pds_id=131"
            "&f=8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6");
  EXPECT_EQ(DownloadAddress("bad host", kNomik30Action, "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"), std::nullopt);
  EXPECT_EQ(DownloadAddress("localhost", kNomik30Action, "nope"), std::nullopt);
  // What inet_addr would read as 127.0.0.1 never becomes an address.
  EXPECT_EQ(DownloadAddress("0177.0.0.1", kNomik30Action, "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40"), std::nullopt);
}

TEST(SupportSettings, EachActionFindsItsOwnValuesAlsoFromACopy) {
  const SupportSettings settings{"127.0.0.1", {"nomik30", "", ""}, {"orvane", "", ""}};
  // The copies have other addresses than the constants, so a lookup that compared addresses would
  // fail here.
  const InstallerAction nomik30 = kNomik30Action;
  const InstallerAction orvane_pro = kOrvaneProAction;
  EXPECT_EQ(settings.For(kNomik30Action).token, "nomik30");
  EXPECT_EQ(settings.For(kOrvaneProAction).token, "orvane");
  EXPECT_EQ(settings.For(nomik30).token, "nomik30");
  EXPECT_EQ(settings.For(orvane_pro).token, "orvane");
}

}  // namespace
}  // namespace ui
