// "Rename…" of an Art-Net node: its short and long name.
#pragma once

#include "rig/artnet/artnet_node.h"
#include "ui/artnet_change_dialog.h"

class QLineEdit;

namespace varnok {

class ArtNetRenameDialog final : public ArtNetChangeDialog {
 public:
  ArtNetRenameDialog(const rig::ArtNetNode& node, QWidget* parent = nullptr);

  std::optional<rig::ArtNetChanges> Changes(std::string* error) const override;

  QLineEdit* shortName() const { return shortName_; }
  QLineEdit* longName() const { return longName_; }

 private:
  rig::ArtNetNode node_;
  QLineEdit* shortName_ = nullptr;
  QLineEdit* longName_ = nullptr;
};

}  // namespace varnok
