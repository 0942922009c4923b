// The RDM Devices dialog's patch strips: one per port asked, labelled with
// the port's number and universe, each drawing the devices behind that port
// as the rig layer places them.
#pragma once

#include <QWidget>
#include <map>
#include <vector>

#include "rig/artnet/rdm_survey.h"
#include "ui/rdm_patch_strip.h"

class QGridLayout;

namespace varnok {

// The devices of `port` in `devices` as a strip draws them.
std::vector<PatchStripDevice> StripDevicesOf(const std::vector<rig::RdmDeviceRow>& devices,
                                             int port);

class RdmPatchStrips final : public QWidget {
 public:
  explicit RdmPatchStrips(QWidget* parent = nullptr);

  // A strip for each of `ports` (number, universe), drawn from `devices`.
  void Show(const std::vector<std::pair<int, std::uint16_t>>& ports,
            const std::vector<rig::RdmDeviceRow>& devices);
  // Nothing for a port without a strip.
  RdmPatchStrip* StripOf(int port) const;

 private:
  QGridLayout* grid_ = nullptr;
  std::map<int, RdmPatchStrip*> strips_;
};

}  // namespace varnok
