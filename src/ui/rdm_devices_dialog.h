// "RDM Devices…" of an Art-Net node in the rig window: the devices
// behind its ports, their DMX start address and label to edit, and Identify.
// A broadcast UID in a node's table is shown, disabled, and never a target.
// Every request runs on the link's runner; the dialog may close while some
// are in flight, and their answers then reach nothing.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "rig/artnet/artnet_node.h"
#include "rig/artnet/rdm_survey.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace varnok {

class ArtNetLink;

class RdmDevicesDialog final : public QDialog {
 public:
  enum Column { kPort, kUid, kManufacturer, kModel, kLabel, kStartAddress, kFootprint, kSoftware };

  // `link` outlives the dialog; its runner carries every request, answered
  // from `nodePort` of the node's address.
  RdmDevicesDialog(ArtNetLink& link, const rig::ArtNetNode& node, std::uint16_t nodePort,
                   QWidget* parent = nullptr);
  ~RdmDevicesDialog() override;

  QTableWidget* table() const { return table_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* rediscoverButton() const { return rediscover_; }
  QSpinBox* startAddressBox() const { return startAddress_; }
  QLineEdit* labelEdit() const { return label_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* identifyOnButton() const { return identifyOn_; }
  QPushButton* identifyOffButton() const { return identifyOff_; }
  QString Status() const;
  // A listing or a change still waits for answers.
  bool Busy() const { return listing_ || changesRunning_ > 0; }

 private:
  // Reads every port's table (flushed first: rediscovery) and each device.
  void List(bool flush);
  void ShowListing(rig::RdmSurvey::Listing listing);
  void ShowRow(int row);
  void ShowSelected();
  void EnableControls();
  void Apply();
  void Identify(bool on);
  void RunChange(const rig::RdmDeviceRow& device, const rig::RdmChange& change);
  // The row's device took the change: it shows what it read back, or what was asked.
  void TakeChange(int port, const Uid& uid, const rig::RdmChange& change,
                  const rig::RdmChangeResult& result);
  void Report(const QString& line);
  int SelectedRow() const;

  ArtNetLink& link_;
  rig::ArtNetNode node_;
  std::uint16_t nodePort_;
  std::unique_ptr<rig::RdmSurvey> survey_;
  std::vector<rig::RdmDeviceRow> rows_;  // as the table shows them
  bool listing_ = false;
  int changesRunning_ = 0;
  QStringList statusLines_;
  QString notAsked_;  // "; port 2: not asked: …" for each port the node says passes no RDM

  QTableWidget* table_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* rediscover_ = nullptr;
  QSpinBox* startAddress_ = nullptr;
  QLineEdit* label_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* identifyOn_ = nullptr;
  QPushButton* identifyOff_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace varnok
