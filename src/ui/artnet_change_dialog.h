// What the rig window's dialogs for an Art-Net node share: fields
// filled from the node, read back into the changes they ask for, and an OK
// that sends nothing while the rig refuses them (the reason shown in the
// dialog, which stays open).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "rig/artnet/artnet_changes.h"

class QLabel;
class QLayout;

namespace varnok {

class ArtNetChangeDialog : public QDialog {
 public:
  // Why the changes cannot be sent; nothing when they can.
  using Check = std::function<std::optional<std::string>(const rig::ArtNetChanges&)>;

  // Only what differs from the node as it was shown; nothing, with the
  // reason, when a field does not hold a value the node can take.
  virtual std::optional<rig::ArtNetChanges> Changes(std::string* error) const = 0;

  void SetCheck(Check check) { check_ = std::move(check); }
  // Empty, or why the last OK was refused.
  QLabel* refusal() const { return refusal_; }

  void accept() override;

 protected:
  ArtNetChangeDialog(const QString& title, QWidget* parent);
  // Lays out the fields, then the refusal line and OK / Cancel.
  void Finish(QLayout* fields);

 private:
  Check check_;
  QLabel* refusal_ = nullptr;
};

}  // namespace varnok
