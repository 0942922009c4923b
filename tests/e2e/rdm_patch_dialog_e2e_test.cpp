// The RDM Devices dialog's patch end to end: the strips, Address in
// Sequence, Back Up Patch and Restore Patch driven as a user would, against
// the simulated node's devices, each change read back from the simulator.
#include <QFile>
#include <QListWidget>
#include <QSpinBox>
#include <fstream>
#include <sstream>

#include "e2e/rdm_devices_dialog_fixture.h"
#include "rig/artnet/rdm_patch_file.h"
#include "ui/rdm_patch_restore_dialog.h"
#include "ui/rdm_patch_sequence_dialog.h"
#include "ui/rdm_patch_strip.h"
#include "ui/rdm_patch_strips.h"

namespace varnok::e2e {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class RdmPatchDialogEndToEnd : public RdmDevicesDialogEndToEnd {
 protected:
  QString UidOf(int port, int device) {
    return QString::fromStdString(UidText(Device(port, device).uid));
  }
  // Both file choosers answer `path`, as a user picking it in the file dialog.
  void ChooseFile(const std::string& path) {
    const QString chosen = QString::fromStdString(path);
    const auto choose = [chosen](QWidget*) { return chosen; };
    dialog_->SetPathChoosers(choose, choose);
  }
  void SetStartAddress(int port, int device, int address) {
    Select(UidOf(port, device));
    dialog_->startAddressBox()->setValue(address);
    dialog_->applyButton()->click();
    WaitForAnswers();
    ASSERT_EQ(Device(port, device).startAddress, address) << dialog_->Status().toStdString();
  }
  void BackUp(const std::string& path) {
    ChooseFile(path);
    dialog_->backUpButton()->click();
    ASSERT_TRUE(dialog_->Busy()) << "the devices are read again first";
    WaitForAnswers();
  }
  RdmPatchRestoreDialog* Restore(const std::string& path) {
    ChooseFile(path);
    dialog_->restoreButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return dialog_->restoreDialog() != nullptr; }))
        << dialog_->Status().toStdString();
    return dialog_->restoreDialog();
  }
  // The slots of a strip drawn red anywhere down their column.
  static std::set<int> RedSlots(RdmPatchStrip& strip) {
    const QImage image = strip.grab().toImage();
    const QRect area = strip.SlotsArea();
    std::set<int> red;
    for (int slot = 1; slot <= RdmPatchStrip::kSlots; ++slot) {
      const int left = area.left() + (slot - 1) * area.width() / RdmPatchStrip::kSlots;
      const int right = area.left() + slot * area.width() / RdmPatchStrip::kSlots;  // past it
      const int x = (left + right - 1) / 2;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        if (image.pixelColor(x, y) == RdmPatchStrip::kShared) red.insert(slot);
      }
    }
    return red;
  }
};

TEST_F(RdmPatchDialogEndToEnd, AStartAddressThatMakesTwoDevicesShareSlotsTurnsThemRed) {
  OpenAndList();
  RdmPatchStrip* strip = dialog_->strips()->StripOf(4);
  ASSERT_NE(strip, nullptr);
  // The simulated port: 1–4 and 5–8.
  ASSERT_EQ(strip->devices().size(), 2u);
  EXPECT_EQ(strip->devices()[0].uid, UidOf(4, 0));
  EXPECT_EQ(strip->devices()[0].label.toStdString(), Device(4, 0).label);
  EXPECT_EQ(strip->Summary(), "2 devices drawn");
  EXPECT_EQ(RedSlots(*strip), std::set<int>{});

  SetStartAddress(4, 1, 3);  // now 3–6
  EXPECT_EQ(RedSlots(*strip), (std::set<int>{3, 4}));
  EXPECT_EQ(strip->Summary(), "2 devices drawn; shared: slots 3–4");
  // Both rows say so, in their start address and footprint cells.
  for (const auto& [mine, other] : {std::pair{0, 1}, std::pair{1, 0}}) {
    QTableWidgetItem* cell = dialog_->table()->item(RowOf(UidOf(4, mine)), Dialog::kStartAddress);
    EXPECT_EQ(cell->toolTip(), "shares slots with " + UidOf(4, other));
    EXPECT_EQ(dialog_->table()->item(RowOf(UidOf(4, mine)), Dialog::kFootprint)->toolTip(),
              cell->toolTip());
  }
  // The other ports are as they were.
  EXPECT_EQ(RedSlots(*dialog_->strips()->StripOf(3)), std::set<int>{});
  EXPECT_EQ(dialog_->table()->item(RowOf(UidOf(3, 0)), Dialog::kStartAddress)->toolTip(), "");

  SetStartAddress(4, 1, 5);  // apart again
  EXPECT_EQ(RedSlots(*strip), std::set<int>{});
}

TEST_F(RdmPatchDialogEndToEnd, AddressInSequenceShowsThePlanThenAppliesItAndReadsItBack) {
  OpenAndList();
  dialog_->sequenceButton()->click();
  RdmPatchSequenceDialog* sequence = dialog_->sequenceDialog();
  ASSERT_NE(sequence, nullptr);
  EXPECT_TRUE(sequence->isVisible());
  sequence->portBox()->setCurrentIndex(sequence->portBox()->findData(2));
  sequence->startBox()->setValue(10);
  sequence->gapBox()->setValue(2);

  // The dry run, with nothing sent: the devices in the order of today's
  // addresses, each four slots and a gap of two after the one before.
  QTableWidget* plan = sequence->planTable();
  const auto planCell = [&](int row, int column) { return plan->item(row, column)->text(); };
  ASSERT_EQ(plan->rowCount(), 2) << sequence->Status().toStdString();
  const struct {
    int device;
    QString before, after;
  } planned[] = {{0, "1", "10"}, {1, "5", "16"}};
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(planCell(row, RdmPatchSequenceDialog::kUid), UidOf(2, planned[row].device));
    EXPECT_EQ(planCell(row, RdmPatchSequenceDialog::kBefore), planned[row].before);
    EXPECT_EQ(planCell(row, RdmPatchSequenceDialog::kAfter), planned[row].after);
  }
  EXPECT_TRUE(sequence->Status().startsWith("Dry run")) << sequence->Status().toStdString();
  EXPECT_EQ(Device(2, 0).startAddress, 1);

  // A plan past slot 512 cannot be applied.
  sequence->startBox()->setValue(507);
  EXPECT_FALSE(sequence->applyButton()->isEnabled());
  EXPECT_TRUE(sequence->Status().contains("the plan needs slots 507 to 516, past 512"))
      << sequence->Status().toStdString();
  sequence->applyButton()->click();
  EXPECT_FALSE(dialog_->Busy()) << "a request went out";

  sequence->startBox()->setValue(10);
  ASSERT_TRUE(sequence->applyButton()->isEnabled());
  sequence->applyButton()->click();
  ASSERT_TRUE(dialog_->Busy());
  WaitForAnswers();
  EXPECT_EQ(Device(2, 0).startAddress, 10);
  EXPECT_EQ(Device(2, 1).startAddress, 16);
  EXPECT_EQ(Device(1, 1).startAddress, 5) << "another port's device moved";
  EXPECT_EQ(planCell(0, RdmPatchSequenceDialog::kResult), "ok, reads back 10");
  EXPECT_EQ(planCell(1, RdmPatchSequenceDialog::kResult), "ok, reads back 16");
  EXPECT_EQ(sequence->Status(), "2 of 2 device(s) read back as planned");
  // The devices dialog read them again.
  EXPECT_EQ(Cell(RowOf(UidOf(2, 0)), Dialog::kStartAddress), "10");
  EXPECT_EQ(Cell(RowOf(UidOf(2, 1)), Dialog::kStartAddress), "16");
}

TEST_F(RdmPatchDialogEndToEnd, BackUpThenRestorePutsTheChangedDevicesBack) {
  OpenAndList();
  const std::string path = (folder_ / "patch.json").string();
  BackUp(path);
  EXPECT_TRUE(dialog_->Status().contains(
      QString("Backed up %1 device(s) to %2").arg(kPorts * kDevicesPerPort).arg(path.c_str())))
      << dialog_->Status().toStdString();
  std::string error;
  const auto file = rig::ParseRdmPatch(ReadText(path), &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->devices.size(), std::size_t{kPorts * kDevicesPerPort});
  const sim::SimRdmDevice moved = Device(3, 0), relabelled = Device(5, 1);

  SetStartAddress(3, 0, 200);
  Select(UidOf(5, 1));
  dialog_->labelEdit()->setText("Borrowed");
  dialog_->applyButton()->click();
  WaitForAnswers();
  ASSERT_EQ(Device(5, 1).label, "Borrowed");

  RdmPatchRestoreDialog* restore = Restore(path);
  ASSERT_NE(restore, nullptr);
  // The differences first, nothing sent.
  EXPECT_EQ(restore->Lines(),
            QStringList({UidOf(3, 0) + " (port 3): start address 200 → 1",
                         UidOf(5, 1) + QString(" (port 5): label \"Borrowed\" → \"%1\"")
                                           .arg(QString::fromStdString(relabelled.label))}));
  EXPECT_EQ(Device(3, 0).startAddress, 200);
  EXPECT_TRUE(restore->Status().contains("2 device(s) to change"))
      << restore->Status().toStdString();

  restore->applyButton()->click();
  ASSERT_TRUE(dialog_->Busy());
  WaitForAnswers();
  EXPECT_EQ(Device(3, 0).startAddress, moved.startAddress);
  EXPECT_EQ(Device(5, 1).label, relabelled.label);
  EXPECT_EQ(restore->Lines(),
            QStringList({UidOf(3, 0) + " (port 3): ok", UidOf(5, 1) + " (port 5): ok"}));
  EXPECT_EQ(restore->Status(), "2 of 2 device(s) restored and read back.");
  EXPECT_EQ(Cell(RowOf(UidOf(3, 0)), Dialog::kStartAddress), QString::number(moved.startAddress));
}

// A file that does not match the rig: a device the rig lacks, one the file
// lacks, one of another model (never touched) and one refusing its address.
TEST_F(RdmPatchDialogEndToEnd, RestoreNamesWhatDoesNotMatchAndWhatWasRefused) {
  OpenAndList();
  const std::string path = (folder_ / "patch.json").string();
  BackUp(path);
  std::string error;
  auto file = rig::ParseRdmPatch(ReadText(path), &error);
  ASSERT_TRUE(file) << error;
  const auto entry = [&](int port, int device) -> rig::RdmPatchEntry& {
    for (rig::RdmPatchEntry& e : file->devices) {
      if (e.uid == Device(port, device).uid) return e;
    }
    throw std::runtime_error("not in the backup");
  };
  entry(1, 0).uid = Uid{0x7F, 0xF0, 0x00, 0x00, 0xAB, 0xCD};  // the rig has no such device
  entry(2, 0).model = 0x0999;
  entry(2, 0).startAddress = 77;
  entry(2, 1).startAddress = 511;  // four slots from 511 run past 512: refused
  entry(4, 0).startAddress = 40;
  const std::string edited = (folder_ / "edited.json").string();
  WriteText(edited, rig::RdmPatchJson(*file));

  RdmPatchRestoreDialog* restore = Restore(edited);
  ASSERT_NE(restore, nullptr);
  const QString model = QString("0x%1").arg(Device(2, 0).modelId, 4, 16, QChar('0'));
  EXPECT_EQ(
      restore->Lines(),
      QStringList({UidOf(2, 1) + " (port 2): start address 5 → 511",
                   UidOf(4, 0) + " (port 4): start address 1 → 40",
                   "7FF0:0000ABCD: in the file, missing from the rig",
                   UidOf(2, 0) + ": model " + model + " on the rig, 0x0999 in the file: left alone",
                   UidOf(1, 0) + ": on the rig, not in the file: left alone"}));

  restore->applyButton()->click();
  WaitForAnswers();
  EXPECT_EQ(Device(4, 0).startAddress, 40);
  EXPECT_EQ(Device(2, 1).startAddress, 5);
  EXPECT_EQ(Device(2, 0).startAddress, 1) << "a device of another model was changed";
  EXPECT_EQ(Device(1, 0).startAddress, 1);
  // Each device changed with its result, then again what was left alone.
  EXPECT_EQ(
      restore->Lines(),
      QStringList(
          {UidOf(2, 1) + " (port 2): start address → 511: SET refused: NACK: data out of range",
           UidOf(4, 0) + " (port 4): ok", "7FF0:0000ABCD: in the file, missing from the rig",
           UidOf(2, 0) + ": model " + model + " on the rig, 0x0999 in the file: left alone",
           UidOf(1, 0) + ": on the rig, not in the file: left alone"}));
  EXPECT_EQ(restore->Status(),
            "1 of 2 device(s) restored and read back; some devices of the file were not restored.");
}

// A backup is written only when every port sent its table: the old file
// stays as it was otherwise.
TEST_F(RdmPatchDialogEndToEnd, ABackupOfANodeThatDoesNotAnswerLeavesTheOldFileAsItWas) {
  rig::ArtNetNode silent = node_;
  silent.address = 0x7F000063;  // 127.0.0.99: no node there
  Open(silent);
  WaitForAnswers();
  const std::string path = (folder_ / "patch.json").string();
  WriteText(path, "the old backup\n");
  BackUp(path);
  EXPECT_EQ(ReadText(path), "the old backup\n");
  EXPECT_TRUE(
      dialog_->Status().contains(QString("Back Up Patch: %1 not written: ").arg(path.c_str())))
      << dialog_->Status().toStdString();
  EXPECT_TRUE(dialog_->Status().contains("port 1 sent no complete table of devices"))
      << dialog_->Status().toStdString();
}

}  // namespace
}  // namespace varnok::e2e
