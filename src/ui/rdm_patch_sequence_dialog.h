// "Address in Sequence…" of the RDM Devices dialog: the devices of one port
// given start addresses one after the other, from a start address with an
// optional gap, in the order of today's addresses. The plan shows as a dry
// run while the start, gap and port change; Apply sets each device's start
// address and reads it back, and names the devices that refused. Nothing is
// sent for a plan that does not fit in 512 slots.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "rig/artnet/rdm_patch_jobs.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace varnok {

class ArtNetLink;

class RdmPatchSequenceDialog final : public QDialog {
 public:
  enum Column { kUid, kLabel, kFootprint, kBefore, kAfter, kResult };

  // `link` outlives the dialog; `survey` runs on its runner. `devices` is
  // the listing the plan starts from, `ports` the port numbers to choose from.
  RdmPatchSequenceDialog(ArtNetLink& link, std::shared_ptr<rig::RdmSurvey> survey,
                         std::vector<rig::RdmDeviceRow> devices, const std::vector<int>& ports,
                         QWidget* parent);

  QComboBox* portBox() const { return port_; }
  QSpinBox* startBox() const { return start_; }
  QSpinBox* gapBox() const { return gap_; }
  QTableWidget* planTable() const { return plan_; }
  QPushButton* applyButton() const { return apply_; }
  QString Status() const;
  bool Busy() const { return applying_; }
  // A fresh listing: the next plan starts from it; the one shown stays.
  void SetDevices(std::vector<rig::RdmDeviceRow> devices);

  // After the results of Apply arrived: the devices have changed.
  std::function<void()> applied;

 private:
  void ShowPlan();
  void Apply();
  void ShowResults(const std::vector<rig::SequenceResult>& results);
  void EnableControls();

  ArtNetLink& link_;
  std::shared_ptr<rig::RdmSurvey> survey_;
  std::vector<rig::RdmDeviceRow> devices_;
  rig::SequencePlan planned_;
  bool applying_ = false;

  QComboBox* port_ = nullptr;
  QSpinBox* start_ = nullptr;
  QSpinBox* gap_ = nullptr;
  QTableWidget* plan_ = nullptr;
  QPushButton* apply_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace varnok
