// "RDM Devices…" of an Art-Net node in the rig window: the devices
// behind its ports with their model, personality, footprint and sensors; their
// DMX start address and label to edit, the personality to choose, and
// Identify; each port's patch as a strip of its 512 slots; and the patch's
// actions: Address in Sequence, Back Up Patch and Restore Patch.
// A broadcast UID in a node's table is shown, disabled, and never a target.
// Every request runs on the link's runner; the dialog may close while some
// are in flight, and their answers then reach nothing.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/safe_file_writer.h"
#include "rig/artnet/artnet_node.h"
#include "rig/artnet/rdm_patch_jobs.h"
#include "rig/artnet/rdm_survey.h"
#include "ui/rdm_patch_restore_dialog.h"
#include "ui/rdm_patch_sequence_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace varnok {

class ArtNetLink;
class RdmPatchStrips;

class RdmDevicesDialog final : public QDialog {
 public:
  enum Column {
    kPort,
    kUid,
    kManufacturer,
    kModel,
    kModelDescription,
    kLabel,
    kStartAddress,
    kPersonality,
    kFootprint,
    kSensors,
    kSoftware
  };
  // Asks for the file a patch backup is written to or read from; empty when
  // the user cancels. The file dialogs unless a test gives its own.
  using PathChooser = std::function<QString(QWidget* parent)>;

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
  QPushButton* sequenceButton() const { return sequence_; }
  QPushButton* backUpButton() const { return backUp_; }
  QPushButton* restoreButton() const { return restore_; }
  // The drop-down of a row's personalities; nothing for a device with one.
  QComboBox* personalityBox(int row) const;
  RdmPatchStrips* strips() const { return strips_; }
  // The dialogs the patch actions opened, while they are open.
  RdmPatchSequenceDialog* sequenceDialog() const { return sequenceDialog_; }
  RdmPatchRestoreDialog* restoreDialog() const { return restoreDialog_; }
  void SetPathChoosers(PathChooser backUpTo, PathChooser restoreFrom);
  QString Status() const;
  // A listing, a change or a patch action still waits for answers.
  bool Busy() const;

 private:
  // Reads every port's table (flushed first: rediscovery) and each device,
  // then runs `then`, if given.
  void List(bool flush, std::function<void()> then = nullptr);
  void ShowListing(rig::RdmSurvey::Listing listing);
  void ShowRow(int row);
  // Every row again and the strips: a device's range changed, and with it
  // the overlaps of its port.
  void ShowPatch();
  void ChoosePersonality(int port, const Uid& uid, std::uint8_t personality);
  void TakePersonality(int port, const Uid& uid, std::uint8_t personality,
                       const rig::PersonalityResult& result);
  void AddressInSequence();
  void BackUpPatch();
  void WriteBackup(const QString& path, const SafeFileWriter& writer);
  void RestorePatch();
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
  // Shared with the patch jobs that run on it, which need it until they end.
  std::shared_ptr<rig::RdmSurvey> survey_;
  std::vector<rig::RdmDeviceRow> rows_;  // as the table shows them
  std::vector<int> portsWithoutTable_;   // of the last listing
  bool listing_ = false;
  std::function<void()> afterListing_;
  std::vector<std::pair<int, std::uint16_t>> askedPorts_;  // number, port-address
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
  QPushButton* sequence_ = nullptr;
  QPushButton* backUp_ = nullptr;
  QPushButton* restore_ = nullptr;
  RdmPatchStrips* strips_ = nullptr;
  QLabel* status_ = nullptr;
  QPointer<RdmPatchSequenceDialog> sequenceDialog_;
  QPointer<RdmPatchRestoreDialog> restoreDialog_;
  PathChooser backUpTo_, restoreFrom_;
};

}  // namespace varnok
