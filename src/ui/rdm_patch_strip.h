// The patch of one port as a picture: the 512 slots of its universe from
// left to right, each device's footprint a bar over the slots it takes.
// Bars that share slots sit in lanes of their own, one above the other, and
// the shared slots are red in each; a footprint running past slot 512 ends in
// a red mark beyond the last slot. Hovering a bar names its device.
// Devices without a start address or with no footprint take no slot and are
// not drawn.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace varnok {

// One device as the strip draws it.
struct PatchStripDevice {
  QString label;
  QString uid;        // as the table shows it, "7FF0:00000001"
  int start = 0;      // its first slot, 1 to 512; 0 when it has none
  int footprint = 0;  // the slots it takes from there
};

class RdmPatchStrip final : public QWidget {
 public:
  static constexpr int kSlots = 512;
  static inline const QColor kBar{70, 110, 170};
  static inline const QColor kShared{220, 0, 0};

  explicit RdmPatchStrip(QWidget* parent = nullptr);

  void SetDevices(std::vector<PatchStripDevice> devices);
  const std::vector<PatchStripDevice>& devices() const { return devices_; }

  // Where the slots are drawn: slot 1 at the left edge, slot 512 at the
  // right; the past-the-end marks sit to its right.
  QRect SlotsArea() const;
  // The device (an index of devices()) whose bar or past-the-end mark is at
  // `point`; nothing over empty slots.
  std::optional<std::size_t> DeviceAt(QPoint point) const;
  // What hovering `point` shows: the device's label, UID and slots; empty
  // where no device is.
  QString ToolTipAt(QPoint point) const;
  // More than one drawn device takes `slot` (1 to 512).
  bool Shared(int slot) const;
  // "3 devices; slots 5–8 shared" for a screen reader.
  QString Summary() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Bar {
    std::size_t device;
    int first, last;  // slots drawn, 1 to 512
    bool pastEnd;
    int lane;
  };
  void Lay();
  int SlotLeft(int slot) const;  // slot 513 gives the right edge of slot 512
  QRect LaneRect(int lane) const;
  QRect BarRect(const Bar& bar) const;
  QRect PastEndMark(const Bar& bar) const;

  std::vector<PatchStripDevice> devices_;
  std::vector<Bar> bars_;
  std::vector<int> takers_;  // per slot (index 0 is slot 1): how many bars take it
  int lanes_ = 1;
};

}  // namespace varnok
