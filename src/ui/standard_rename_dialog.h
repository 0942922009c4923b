// "Rename…" of a standard Art-Net node: its short and long name.
#pragma once

#include "rig/standard_node.h"
#include "ui/standard_change_dialog.h"

class QLineEdit;

namespace varnok {

class StandardRenameDialog final : public StandardChangeDialog {
 public:
  StandardRenameDialog(const rig::StandardNode& node, QWidget* parent = nullptr);

  std::optional<rig::StandardChanges> Changes(std::string* error) const override;

  QLineEdit* shortName() const { return shortName_; }
  QLineEdit* longName() const { return longName_; }

 private:
  rig::StandardNode node_;
  QLineEdit* shortName_ = nullptr;
  QLineEdit* longName_ = nullptr;
};

}  // namespace varnok
