// "Patch…" of an Art-Net node: one line per port, its direction, its
// port-address as Net:Sub-Net:Universe and, for an output, its merge mode.
#pragma once

#include <vector>

#include "rig/artnet/artnet_node.h"
#include "ui/artnet_change_dialog.h"

class QComboBox;
class QSpinBox;

namespace varnok {

class ArtNetPatchDialog final : public ArtNetChangeDialog {
 public:
  ArtNetPatchDialog(const rig::ArtNetNode& node, QWidget* parent = nullptr);

  std::optional<rig::ArtNetChanges> Changes(std::string* error) const override;

  struct PortFields {
    QSpinBox* net = nullptr;
    QSpinBox* subNet = nullptr;
    QSpinBox* universe = nullptr;
    QComboBox* merge = nullptr;  // outputs only
  };
  // In the node's port order (port 1 first).
  const std::vector<PortFields>& ports() const { return fields_; }

 private:
  rig::ArtNetNode node_;
  std::vector<PortFields> fields_;
};

}  // namespace varnok
