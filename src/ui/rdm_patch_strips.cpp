/*
 * Shows one strip per port, each next to its label in a two-column grid. Show turns the survey's
 * rows into strip devices through PatchDevicesOf and hands them to the port's strip, which it
 * makes on first use. This widget is the Qt parent of labels and strips and deletes them, so
 * strips_ holds plain pointers.
 */
#include "ui/rdm_patch_strips.h"

#include <QGridLayout>
#include <QLabel>

#include "rig/artnet/rdm_patch_jobs.h"

namespace varnok {

std::vector<PatchStripDevice> StripDevicesOf(const std::vector<rig::RdmDeviceRow>& devices,
                                             int port) {
  std::vector<PatchStripDevice> drawn;
  for (const rig::PatchDevice& d : rig::PatchDevicesOf(devices, port)) {
    // A start of 0 tells the strip that the device has no address, so it draws no bar for it.
    drawn.push_back({QString::fromStdString(d.label), QString::fromStdString(UidText(d.uid)),
                     d.startAddress ? int{*d.startAddress} : 0, int{d.footprint}});
  }
  return drawn;
}

RdmPatchStrips::RdmPatchStrips(QWidget* parent) : QWidget(parent) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setColumnStretch(1, 1);
}

void RdmPatchStrips::Show(const std::vector<std::pair<int, std::uint16_t>>& ports,
                          const std::vector<rig::RdmDeviceRow>& devices) {
  for (const auto& [number, universe] : ports) {
    // A reference into the map: a new port gets a null entry that the new strip fills, a known one
    // keeps its widget.
    RdmPatchStrip*& strip = strips_[number];
    if (!strip) {
      const int line = grid_->rowCount();
      auto* label =
          new QLabel(QStringLiteral("Port %1 (universe %2)").arg(number).arg(universe), this);
      strip = new RdmPatchStrip(this);
      strip->setAccessibleName(QStringLiteral("Patch of port %1").arg(number));
      label->setBuddy(strip);
      grid_->addWidget(label, line, 0, Qt::AlignTop);
      grid_->addWidget(strip, line, 1);
    }
    strip->SetDevices(StripDevicesOf(devices, number));
  }
}

RdmPatchStrip* RdmPatchStrips::StripOf(int port) const {
  const auto it = strips_.find(port);
  return it == strips_.end() ? nullptr : it->second;
}

}  // namespace varnok
