// The patch strip as a user sees it: the real widget drawn offscreen, read
// back pixel by pixel, and hovered with the tool-tip events the window
// system sends.
#include "ui/rdm_patch_strip.h"

#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <set>

#include "ui/ui_test_support.h"

namespace varnok {
namespace {

// The devices of one port; slots 5–8 are taken by two, slot 6 by three.
std::vector<PatchStripDevice> Port() {
  return {
      {"Dimmer", "7FF0:00000001", 1, 8},    // 1–8
      {"Spot", "7FF0:00000002", 5, 8},      // 5–12
      {"Wash", "7FF0:00000003", 13, 4},     // 13–16, just after the spot
      {"Scroller", "7FF0:00000004", 0, 2},  // no start address: no slot
      {"Relay", "7FF0:00000005", 100, 0},   // no footprint: no slot
      {"Strobe", "7FF0:00000006", 509, 8},  // 509–516: past the end
      {"Fan", "7FF0:00000007", 6, 1},       // 6
  };
}

class RdmPatchStripTest : public test::ApplicationTest {
 protected:
  RdmPatchStripTest() {
    strip.SetDevices(Port());
    strip.resize(strip.sizeHint());
    strip.show();
    image = QImage(strip.size(), QImage::Format_RGB32);
    strip.render(&image);
  }

  // The middle of a slot's column.
  int SlotX(int slot) const {
    const QRect area = strip.SlotsArea();
    return area.left() + (2 * slot - 1) * area.width() / (2 * RdmPatchStrip::kSlots);
  }
  int MarkX() const { return strip.SlotsArea().right() + 6; }

  // The labels of the devices named anywhere down a column; of the points
  // that name one, how many there are and how many are drawn red or in the
  // bars' colour.
  struct Column {
    std::set<QString> named;
    int drawn = 0, red = 0, bar = 0;
  };
  Column Down(int x) const {
    Column column;
    for (int y = 0; y < strip.height(); ++y) {
      const auto device = strip.DeviceAt(QPoint(x, y));
      const bool red = image.pixelColor(x, y) == RdmPatchStrip::kShared;
      if (!device) {
        EXPECT_FALSE(red) << "x " << x << " y " << y << " is red and names no device";
        continue;
      }
      column.named.insert(strip.devices()[*device].label);
      ++column.drawn;
      column.red += red ? 1 : 0;
      column.bar += image.pixelColor(x, y) == RdmPatchStrip::kBar ? 1 : 0;
    }
    return column;
  }

  RdmPatchStrip strip;
  QImage image;
};

TEST_F(RdmPatchStripTest, EachSlotNamesTheDevicesThatTakeItAndSharedSlotsAreRed) {
  struct Case {
    int slot;
    std::set<QString> named;
  };
  const Case cases[] = {
      {1, {"Dimmer"}},
      {4, {"Dimmer"}},
      {5, {"Dimmer", "Spot"}},
      {6, {"Dimmer", "Spot", "Fan"}},
      {8, {"Dimmer", "Spot"}},
      {9, {"Spot"}},
      {12, {"Spot"}},
      {13, {"Wash"}},
      {16, {"Wash"}},
      {17, {}},
      {100, {}},  // the relay has no footprint
      {508, {}},
      {509, {"Strobe"}},
      {512, {"Strobe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    const Column column = Down(SlotX(c.slot));
    EXPECT_EQ(column.named, c.named);
    const bool shared = c.named.size() > 1;
    EXPECT_EQ(strip.Shared(c.slot), shared);
    // A shared slot is red in every bar that takes it; any other is in the bars' colour.
    EXPECT_EQ(column.red, shared ? column.drawn : 0);
    EXPECT_EQ(column.bar, shared ? 0 : column.drawn);
  }
  EXPECT_EQ(strip.Summary(), "5 devices drawn; shared: slots 5–8; 1 running past slot 512");
}

// Only the device that runs past slot 512 has a mark beyond it, in red.
TEST_F(RdmPatchStripTest, AFootprintPastTheLastSlotEndsInARedMark) {
  const Column mark = Down(MarkX());
  EXPECT_EQ(mark.named, std::set<QString>{"Strobe"});
  EXPECT_GT(mark.drawn, 0);
  EXPECT_EQ(mark.red, mark.drawn);
}

TEST_F(RdmPatchStripTest, HoveringABarNamesItsDevice) {
  struct Case {
    int x;
    QString shown;
  };
  const Case cases[] = {
      {SlotX(10),
       "Spot (7FF0:00000002): slots 5–12; shares slots with Dimmer (7FF0:00000001), "
       "Fan (7FF0:00000007)"},
      {SlotX(14), "Wash (7FF0:00000003): slots 13–16"},
      {MarkX(), "Strobe (7FF0:00000006): slots 509–516, runs past slot 512"},
  };
  for (const Case& c : cases) {
    // The first point down the column that names a device, hovered.
    int y = 0;
    while (y < strip.height() && !strip.DeviceAt(QPoint(c.x, y))) ++y;
    ASSERT_LT(y, strip.height()) << c.shown.toStdString();
    QHelpEvent hover(QEvent::ToolTip, QPoint(c.x, y), strip.mapToGlobal(QPoint(c.x, y)));
    QApplication::sendEvent(&strip, &hover);
    EXPECT_TRUE(QToolTip::isVisible()) << c.shown.toStdString();
    EXPECT_EQ(QToolTip::text(), c.shown);
  }
  EXPECT_EQ(strip.ToolTipAt(QPoint(SlotX(17), strip.SlotsArea().top())), "");
}

}  // namespace
}  // namespace varnok
