// "RDM Devices…" of a standard Art-Net node in the rig window: the devices
// behind its ports, their DMX start address and label to edit, and Identify.
#pragma once

#include <QDialog>
#include <cstdint>

#include "rig/standard_node.h"

namespace varnok {

class StandardLink;

class RdmDevicesDialog final : public QDialog {
 public:
  // `link` outlives the dialog; its runner carries every request, answered
  // from `nodePort` of the node's address.
  RdmDevicesDialog(StandardLink& link, const rig::StandardNode& node, std::uint16_t nodePort,
                   QWidget* parent = nullptr);

 private:
  StandardLink& link_;
  rig::StandardNode node_;
  std::uint16_t nodePort_;
};

}  // namespace varnok
