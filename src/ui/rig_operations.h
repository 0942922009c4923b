// What the rig window asks of the rig: the work behind its buttons. The
// window only asks and shows; the rows' states and results come back through
// the table model.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rig/artnet/artnet_changes.h"

class QWidget;

namespace varnok {

// One node's part of a restore: what would change, or why it cannot.
struct RestorePlanEntry {
  QString node;                      // "00:50:C2:00:00:10 at 127.0.0.2"
  std::vector<QString> differences;  // "universe: 1 → 5", now → from the file
  QString problem;                   // not found, address taken, ...
};

class RigOperations {
 public:
  virtual ~RigOperations() = default;

  virtual void Refresh() = 0;
  // While an operation runs, the window offers Cancel instead of new work.
  virtual bool Busy() const = 0;
  // Stops the running operation as soon as it safely can.
  virtual void Cancel() = 0;

  // The rows are the model's.
  virtual void Upgrade(const std::vector<int>& rows, const std::string& imageFile) = 0;
  // Writes the rows' nodes (all nodes when `rows` is empty) to `file`; false
  // with the reason when nothing was written.
  virtual bool BackUp(const std::vector<int>& rows, const std::string& file, QString* error) = 0;
  // Reads a backup and compares it with the nodes as the last refresh found
  // them; false with the reason when the file is no backup.
  virtual bool PlanRestore(const std::string& file, std::vector<RestorePlanEntry>* plan,
                           QString* error) = 0;
  // Applies the restore planned last; each row shows its result.
  virtual void ApplyRestore() = 0;
  virtual void OpenInMainWindow(int row) = 0;

  // An Art-Net node's row: why these changes cannot be sent to it
  // (nothing when they can), sending them, and its RDM devices' dialog.
  virtual std::optional<std::string> CheckArtNet(int row,
                                                 const rig::ArtNetChanges& changes) const = 0;
  virtual void ChangeArtNet(int row, const rig::ArtNetChanges& changes) = 0;
  virtual void ShowRdmDevices(int row, QWidget* parent) = 0;

  // Called when Busy() changes, so the window can enable its buttons.
  std::function<void()> busyChanged;
  // A line for the window's status bar.
  std::function<void(const QString&)> status;
};

}  // namespace varnok
