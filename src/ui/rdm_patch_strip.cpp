/*
 * Turns a list of patched devices into horizontal bars over 512 slots, and answers what lies under
 * a point. SetDevices stores the list and has Lay work out bars_, takers_ and lanes_; painting,
 * hit tests, tooltips and the summary then read these without changing them. Bars refer to devices
 * by index, so devices_ must not change without a new Lay. Pixel positions are not stored but
 * worked out from the current width at each call, so a resize needs no new layout.
 */
#include "ui/rdm_patch_strip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace varnok {
namespace {

constexpr int kMargin = 2;
constexpr int kLaneHeight = 12;
constexpr int kLaneGap = 2;
constexpr int kMarkGap = 2;
constexpr int kMarkWidth = 8;
constexpr int kTickEvery = 64;  // a faint line at every 64th slot, to read positions by

QString Slots(int first, int last) {
  return first == last ? QStringLiteral("slot %1").arg(first)
                       : QStringLiteral("slots %1–%2").arg(first).arg(last);
}

QString Name(const PatchStripDevice& device) {
  // arg() with two arguments fills both places in one pass, so a label that itself contains "%2"
  // stays as it is.
  return device.label.isEmpty() ? device.uid
                                : QStringLiteral("%1 (%2)").arg(device.label, device.uid);
}

}  // namespace

RdmPatchStrip::RdmPatchStrip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Even without devices this sizes takers_ to 512 entries, which Shared indexes, and sets one
  // lane.
  Lay();
}

void RdmPatchStrip::SetDevices(std::vector<PatchStripDevice> devices) {
  devices_ = std::move(devices);
  Lay();
  setAccessibleDescription(Summary());
  updateGeometry();
  update();
}

// Bars in order of their first slot (UID for ties), each in the lowest lane
// whose bars all end before it starts.
void RdmPatchStrip::Lay() {
  bars_.clear();
  takers_.assign(kSlots, 0);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const PatchStripDevice& d = devices_[i];
    if (d.start < 1 || d.start > kSlots || d.footprint < 1) continue;
    const int end = d.start + d.footprint - 1;
    // A start of 510 with footprint 6 gives end 515: the bar is cut to 510–512 and flagged
    // pastEnd.
    bars_.push_back(Bar{i, d.start, std::min(end, kSlots), end > kSlots, 0});
  }
  std::sort(bars_.begin(), bars_.end(), [this](const Bar& a, const Bar& b) {
    if (a.first != b.first) return a.first < b.first;
    return devices_[a.device].uid < devices_[b.device].uid;
  });
  // Holds the last slot taken in each lane, which is enough to know because bars come sorted by
  // first slot. Bars 1–10, 5–8 and 9–12 go to lanes 0, 1 and 1: at slot 9 lane 0 is still taken up
  // to 10, but lane 1 ended at 8.
  std::vector<int> laneEnds;
  for (Bar& bar : bars_) {
    const auto free =
        std::find_if(laneEnds.begin(), laneEnds.end(), [&bar](int end) { return end < bar.first; });
    bar.lane = static_cast<int>(free - laneEnds.begin());
    if (free == laneEnds.end()) {
      laneEnds.push_back(bar.last);
    } else {
      *free = bar.last;
    }
    for (int slot = bar.first; slot <= bar.last; ++slot) ++takers_[slot - 1];
  }
  lanes_ = std::max(1, static_cast<int>(laneEnds.size()));
}

QRect RdmPatchStrip::SlotsArea() const {
  const int height = lanes_ * kLaneHeight + (lanes_ - 1) * kLaneGap;
  return QRect(kMargin, kMargin, width() - 2 * kMargin - kMarkGap - kMarkWidth, height);
}

// Multiplying before dividing spreads the rounding over the strip: at 1000 pixels slot 2 starts 1
// pixel in, slot 3 at 3 and slot 513 at exactly 1000.
int RdmPatchStrip::SlotLeft(int slot) const {
  const QRect area = SlotsArea();
  return area.left() + (slot - 1) * area.width() / kSlots;
}

QRect RdmPatchStrip::LaneRect(int lane) const {
  const QRect area = SlotsArea();
  return QRect(area.left(), area.top() + lane * (kLaneHeight + kLaneGap), area.width(),
               kLaneHeight);
}

// The right edge is one pixel before the next slot's left edge, as both corner points of a QRect
// lie inside it; neighbouring bars touch without overlapping.
QRect RdmPatchStrip::BarRect(const Bar& bar) const {
  const QRect lane = LaneRect(bar.lane);
  return QRect(QPoint(SlotLeft(bar.first), lane.top()),
               QPoint(SlotLeft(bar.last + 1) - 1, lane.bottom()));
}

QRect RdmPatchStrip::PastEndMark(const Bar& bar) const {
  const QRect lane = LaneRect(bar.lane);
  return QRect(SlotsArea().right() + 1 + kMarkGap, lane.top(), kMarkWidth, lane.height());
}

std::optional<std::size_t> RdmPatchStrip::DeviceAt(QPoint point) const {
  for (const Bar& bar : bars_) {
    if (BarRect(bar).contains(point) || (bar.pastEnd && PastEndMark(bar).contains(point))) {
      return bar.device;
    }
  }
  return std::nullopt;
}

QString RdmPatchStrip::ToolTipAt(QPoint point) const {
  const auto device = DeviceAt(point);
  if (!device) return {};
  const PatchStripDevice& d = devices_[*device];
  // The tooltip gives the whole footprint, not the cut bar: "slots 510–515, runs past slot 512".
  QString text = QStringLiteral("%1: %2").arg(Name(d), Slots(d.start, d.start + d.footprint - 1));
  if (d.start + d.footprint - 1 > kSlots) {
    text += QStringLiteral(", runs past slot %1").arg(kSlots);
  }
  // Always found: DeviceAt took the index from one of these bars, and Lay makes at most one bar
  // per device.
  const Bar& mine = *std::find_if(bars_.begin(), bars_.end(),
                                  [&](const Bar& bar) { return bar.device == *device; });
  QStringList sharing;
  for (const Bar& other : bars_) {
    // Two ranges overlap when each starts no later than the other ends: 1–10 and 9–12 do, 5–8 and
    // 9–12 do not.
    if (other.device != mine.device && other.first <= mine.last && mine.first <= other.last) {
      sharing << Name(devices_[other.device]);
    }
  }
  if (!sharing.isEmpty()) text += QStringLiteral("; shares slots with ") + sharing.join(", ");
  return text;
}

bool RdmPatchStrip::Shared(int slot) const {
  // Slots outside 1 to 512 count as not shared; the loop in Summary that asks for last + 1 relies
  // on this to stop at slot 513.
  return slot >= 1 && slot <= kSlots && takers_[slot - 1] > 1;
}

QString RdmPatchStrip::Summary() const {
  QString text = bars_.size() == 1 ? QStringLiteral("1 device drawn")
                                   : QStringLiteral("%1 devices drawn").arg(bars_.size());
  QStringList runs;
  for (int slot = 1; slot <= kSlots; ++slot) {
    if (!Shared(slot)) continue;
    int last = slot;
    while (Shared(last + 1)) ++last;
    runs << Slots(slot, last);
    slot = last;
  }
  if (!runs.isEmpty()) text += QStringLiteral("; shared: ") + runs.join(", ");
  const auto past =
      std::count_if(bars_.begin(), bars_.end(), [](const Bar& b) { return b.pastEnd; });
  if (past > 0) text += QStringLiteral("; %1 running past slot %2").arg(past).arg(kSlots);
  return text;
}

QSize RdmPatchStrip::sizeHint() const {
  return QSize(2 * kSlots + 2 * kMargin + kMarkGap + kMarkWidth, minimumSizeHint().height());
}

QSize RdmPatchStrip::minimumSizeHint() const {
  // One pixel at least for every slot, so that each can be seen and pointed at.
  return QSize(kSlots + 2 * kMargin + kMarkGap + kMarkWidth,
               lanes_ * kLaneHeight + (lanes_ - 1) * kLaneGap + 2 * kMargin);
}

bool RdmPatchStrip::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  QString text = ToolTipAt(help->pos());
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // A label is shown as typed, even one that looks like markup.
  if (Qt::mightBeRichText(text)) text = Qt::convertFromPlainText(text);
  QToolTip::showText(help->globalPos(), text, this);
  return true;
}

void RdmPatchStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = SlotsArea();
  painter.fillRect(area, palette().color(QPalette::Base));
  const QColor tick = palette().color(QPalette::Mid);
  for (int slot = kTickEvery + 1; slot <= kSlots; slot += kTickEvery) {
    painter.fillRect(QRect(SlotLeft(slot), area.top(), 1, area.height()), tick);
  }
  for (const Bar& bar : bars_) {
    const QRect rect = BarRect(bar);
    painter.fillRect(rect, kBar);
    // Sharing can go on past this bar's end through other devices, so runs are cut at bar.last: of
    // the shared slots 5–10, the bar 5–8 paints only 5–8.
    for (int slot = bar.first; slot <= bar.last; ++slot) {
      if (!Shared(slot)) continue;
      int last = slot;
      while (last < bar.last && Shared(last + 1)) ++last;
      painter.fillRect(
          QRect(QPoint(SlotLeft(slot), rect.top()), QPoint(SlotLeft(last + 1) - 1, rect.bottom())),
          kShared);
      slot = last;
    }
    // Two bars that meet in one lane stay two: a light line where the
    // second begins, when slots are wide enough to spare it.
    if (SlotLeft(bar.first + 1) - SlotLeft(bar.first) >= 3) {
      painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()),
                       palette().color(QPalette::Base));
    }
    if (bar.pastEnd) painter.fillRect(PastEndMark(bar), kShared);
  }
}

}  // namespace varnok
