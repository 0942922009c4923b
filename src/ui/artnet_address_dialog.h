// "Re-address…" of an Art-Net node: its IP, netmask, gateway and
// DHCP. Netmask and gateway are not in a node's poll reply: left empty,
// they stay as the node has them.
#pragma once

#include "rig/artnet/artnet_node.h"
#include "ui/artnet_change_dialog.h"

class QCheckBox;
class QLineEdit;

namespace varnok {

class ArtNetAddressDialog final : public ArtNetChangeDialog {
 public:
  ArtNetAddressDialog(const rig::ArtNetNode& node, QWidget* parent = nullptr);

  std::optional<rig::ArtNetChanges> Changes(std::string* error) const override;

  QLineEdit* address() const { return address_; }
  QLineEdit* netmask() const { return netmask_; }
  QLineEdit* gateway() const { return gateway_; }
  QCheckBox* dhcp() const { return dhcp_; }

 private:
  rig::ArtNetNode node_;
  QLineEdit* address_ = nullptr;
  QLineEdit* netmask_ = nullptr;
  QLineEdit* gateway_ = nullptr;
  QCheckBox* dhcp_ = nullptr;
};

}  // namespace varnok
