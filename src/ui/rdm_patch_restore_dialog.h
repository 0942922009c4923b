// "Restore Patch…" of the RDM Devices dialog: what restoring a patch backup
// would change on the node's devices, shown before anything is sent (each
// device's personality, start address and label that differ; the UIDs the
// rig lacks, the devices the file does not hold and those whose model
// differs, which are never touched), and Apply, which makes the changes and
// reads each one back.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "rig/artnet/rdm_patch_jobs.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace varnok {

class ArtNetLink;

class RdmPatchRestoreDialog final : public QDialog {
 public:
  // `link` outlives the dialog; `survey` runs on its runner. `plan` compares
  // `file` with the rig.
  RdmPatchRestoreDialog(ArtNetLink& link, std::shared_ptr<rig::RdmSurvey> survey,
                        rig::RdmRestorePlan plan, const QString& file, QWidget* parent);

  // The differences before Apply; each device's results after.
  QListWidget* lines() const { return lines_; }
  QStringList Lines() const;
  QPushButton* applyButton() const { return apply_; }
  QString Status() const;
  bool Busy() const { return applying_; }

  // After the results of Apply arrived: the devices have changed.
  std::function<void()> applied;

 private:
  void ShowPlan();
  // The devices not restored, and why: missing, another model, unreadable, not in the file.
  void ShowLeftAlone();
  void Apply();
  void ShowResults(const std::vector<rig::RestoreResult>& results);

  ArtNetLink& link_;
  std::shared_ptr<rig::RdmSurvey> survey_;
  rig::RdmRestorePlan plan_;
  bool applying_ = false;
  bool applied_ = false;

  QListWidget* lines_ = nullptr;
  QPushButton* apply_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace varnok
