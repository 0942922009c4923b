// The RDM Devices dialog's patch end to end: the strips, Address in
// Sequence, Back Up Patch and Restore Patch driven as a user would, against
// the simulated node's devices, each change read back from the simulator.
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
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

// The simulated devices have three personalities, a sensor, a model
// description and a manufacturer label.
TEST_F(RdmPatchDialogEndToEnd, ShowsModelPersonalityFootprintAndSensorsOfEachDevice) {
  OpenAndList();
  for (const auto& [port, device] : {std::pair{1, 0}, std::pair{6, 1}}) {
    SCOPED_TRACE("port " + std::to_string(port) + " device " + std::to_string(device));
    const sim::SimRdmDevice expected = Device(port, device);
    const int row = RowOf(UidOf(port, device));
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(row, Dialog::kModelDescription), "Simulated dimmer");
    EXPECT_EQ(dialog_->table()->item(row, Dialog::kManufacturer)->toolTip(), "Varnok Simulations");
    EXPECT_EQ(Cell(row, Dialog::kPersonality), "1: 4 channels (4 slots)");
    EXPECT_EQ(Cell(row, Dialog::kFootprint), "4");
    EXPECT_EQ(Cell(row, Dialog::kSensors),
              QString("Heat sink %1 C").arg(expected.sensors[0].present));
    EXPECT_EQ(dialog_->table()->item(row, Dialog::kSensors)->toolTip(),
              QString("0. Heat sink (temperature, range -40 C to 120 C): %1 C, lowest 21 C, "
                      "highest 45 C")
                  .arg(expected.sensors[0].present));
    QComboBox* box = dialog_->personalityBox(row);
    ASSERT_NE(box, nullptr);
    QStringList choices;
    for (int i = 0; i < box->count(); ++i) choices << box->itemText(i);
    EXPECT_EQ(choices, QStringList({"1: 4 channels (4 slots)", "2: 8 channels, 16-bit (8 slots)",
                                    "3: 1 channel (1 slot)"}));
    EXPECT_EQ(box->currentIndex(), 0);
  }
}

// Choosing a personality in the drop-down sets it on the device; the row
// shows what the device reads back, and the wider footprint now overlaps
// the next device.
TEST_F(RdmPatchDialogEndToEnd, ThePersonalityDropDownSetsThePersonalityAndRechecksOverlaps) {
  OpenAndList();
  const QString uid = UidOf(3, 0);
  QComboBox* box = dialog_->personalityBox(RowOf(uid));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->isEnabled());
  // The user steps the closed drop-down down once with the keyboard.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  const QString line = "Personality of " + uid + " (port 3) → 2: ";
  ASSERT_TRUE(WaitUntil([&] { return dialog_->Status().contains(line) && !dialog_->Busy(); }))
      << dialog_->Status().toStdString();
  EXPECT_EQ(Device(3, 0).personality, 2);
  EXPECT_EQ(Device(3, 0).footprint, 8);
  EXPECT_TRUE(
      dialog_->Status().contains(line + "ok, footprint 8; it now shares slots with " + UidOf(3, 1)))
      << dialog_->Status().toStdString();
  const int row = RowOf(uid);
  EXPECT_EQ(Cell(row, Dialog::kPersonality), "2: 8 channels, 16-bit (8 slots)");
  EXPECT_EQ(Cell(row, Dialog::kFootprint), "8");
  ASSERT_NE(dialog_->personalityBox(row), nullptr);
  EXPECT_EQ(dialog_->personalityBox(row)->currentText(), "2: 8 channels, 16-bit (8 slots)");
  EXPECT_EQ(RedSlots(*dialog_->strips()->StripOf(3)), (std::set<int>{5, 6, 7, 8}));
  EXPECT_EQ(Device(3, 1).personality, 1) << "the other device changed";
}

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
  // Its last personality, chosen with the End key in the drop-down.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(dialog_->personalityBox(RowOf(UidOf(5, 1))), &end);
  ASSERT_TRUE(WaitUntil([&] { return Device(5, 1).personality == 3 && !dialog_->Busy(); }));

  RdmPatchRestoreDialog* restore = Restore(path);
  ASSERT_NE(restore, nullptr);
  // The differences first, nothing sent.
  EXPECT_EQ(restore->Lines(),
            QStringList(
                {UidOf(3, 0) + " (port 3): start address 200 → 1",
                 UidOf(5, 1) + QString(" (port 5): personality 3 → 1; label \"Borrowed\" → \"%1\"")
                                   .arg(QString::fromStdString(relabelled.label))}));
  EXPECT_EQ(Device(3, 0).startAddress, 200);
  EXPECT_TRUE(restore->Status().contains("2 device(s) to change"))
      << restore->Status().toStdString();

  restore->applyButton()->click();
  ASSERT_TRUE(dialog_->Busy());
  WaitForAnswers();
  EXPECT_EQ(Device(3, 0).startAddress, moved.startAddress);
  EXPECT_EQ(Device(5, 1).label, relabelled.label);
  EXPECT_EQ(Device(5, 1).personality, 1);
  EXPECT_EQ(Device(5, 1).footprint, 4);
  EXPECT_EQ(restore->Lines(),
            QStringList({UidOf(3, 0) + " (port 3): ok", UidOf(5, 1) + " (port 5): ok"}));
  EXPECT_EQ(restore->Status(), "2 of 2 device(s) restored and read back.");
  EXPECT_EQ(Cell(RowOf(UidOf(3, 0)), Dialog::kStartAddress), QString::number(moved.startAddress));
}

// The sequence goes on when the dialogs close: the devices take their
// addresses, and nothing the dialogs held is used after they are gone.
TEST_F(RdmPatchDialogEndToEnd, ClosingWhileASequenceRunsLetsItFinish) {
  OpenAndList();
  dialog_->sequenceButton()->click();
  RdmPatchSequenceDialog* sequence = dialog_->sequenceDialog();
  ASSERT_NE(sequence, nullptr);
  sequence->startBox()->setValue(100);
  sequence->applyButton()->click();
  ASSERT_TRUE(dialog_->Busy());
  dialog_.reset();
  EXPECT_TRUE(WaitUntil([&] {
    return link_->runner().Idle() && Device(1, 0).startAddress == 100 &&
           Device(1, 1).startAddress == 104;
  })) << Device(1, 0).startAddress
      << " " << Device(1, 1).startAddress;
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

// A path that names no file is refused before the devices are read again.
TEST_F(RdmPatchDialogEndToEnd, ABackupToAFolderIsRefusedBeforeAnythingIsAsked) {
  OpenAndList();
  ChooseFile(folder_.string());
  dialog_->backUpButton()->click();
  EXPECT_FALSE(dialog_->Busy()) << "the devices are read again";
  EXPECT_TRUE(
      dialog_->Status().contains(QString("Back Up Patch: %1 not written: ").arg(folder_.c_str())))
      << dialog_->Status().toStdString();
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
}

// Port 1 as a rig may be found: two lamps sharing slots, a fog machine
// without a footprint, a strobe running past slot 512 and a device locked at
// its panel that answers only what every device must.
class RdmPatchOfAnUntidyPort : public RdmPatchDialogEndToEnd {
 protected:
  static sim::SimRdmDevice Made(std::uint8_t last, const std::string& label, std::uint16_t start,
                                std::uint16_t footprint) {
    sim::SimRdmDevice device;
    device.uid = {0x7F, 0xF0, 0x00, 0xAA, 0x00, last};
    device.label = label;
    device.startAddress = start;
    device.footprint = footprint;
    return device;
  }
  sim::ArtNetNodeQuirks Quirks() const override {
    sim::ArtNetNodeQuirks quirks;
    sim::SimRdmDevice locked = Made(5, "Locked", 20, 4);
    locked.writeProtected = true;
    locked.optionalParameters = false;
    quirks.firstPortDevices = {Made(1, "Par 1", 1, 8), Made(2, "Par 2", 6, 4), Made(3, "Fog", 1, 0),
                               Made(4, "Strobe", 510, 6), locked};
    return quirks;
  }
  QString Uid(int last) { return QString("7FF0:00AA00%1").arg(last, 2, 10, QChar('0')); }
};

TEST_F(RdmPatchOfAnUntidyPort, TheStripAndTheTableMarkSharedSlotsAndAFootprintPastTheEnd) {
  OpenAndList();
  RdmPatchStrip* strip = dialog_->strips()->StripOf(1);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(RedSlots(*strip), (std::set<int>{6, 7, 8}));
  EXPECT_EQ(strip->Summary(), "4 devices drawn; shared: slots 6–8; 1 running past slot 512");
  const auto tip = [&](int last, int column) {
    return dialog_->table()->item(RowOf(Uid(last)), column)->toolTip();
  };
  EXPECT_EQ(tip(1, Dialog::kStartAddress), "shares slots with " + Uid(2));
  EXPECT_EQ(tip(4, Dialog::kStartAddress), "runs past slot 512 (to 515)");
  EXPECT_EQ(tip(3, Dialog::kFootprint), "takes no slot");
  EXPECT_EQ(tip(5, Dialog::kStartAddress), "");
  // The locked device lists only what every device answers: nothing more is asked.
  const int locked = RowOf(Uid(5));
  EXPECT_EQ(Cell(locked, Dialog::kModelDescription), "-");
  EXPECT_EQ(Cell(locked, Dialog::kPersonality), "1 of 1");
  EXPECT_EQ(Cell(locked, Dialog::kSensors), "-");
  EXPECT_EQ(dialog_->personalityBox(locked), nullptr);
}

// Addressed in the order of today's addresses; the locked device refuses,
// is named, and the rest go on.
TEST_F(RdmPatchOfAnUntidyPort, AddressInSequenceNamesTheDeviceThatRefused) {
  OpenAndList();
  dialog_->sequenceButton()->click();
  RdmPatchSequenceDialog* sequence = dialog_->sequenceDialog();
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(sequence->portBox()->currentData().toInt(), 1);
  QStringList order;
  for (int row = 0; row < sequence->planTable()->rowCount(); ++row) {
    order << sequence->planTable()->item(row, RdmPatchSequenceDialog::kUid)->text() + " → " +
                 sequence->planTable()->item(row, RdmPatchSequenceDialog::kAfter)->text();
  }
  EXPECT_EQ(order,
            QStringList({Uid(1) + " → 1", Uid(2) + " → 9", Uid(5) + " → 13", Uid(4) + " → 17"}));
  EXPECT_TRUE(sequence->Status().contains("Left as they are (no footprint): " + Uid(3)))
      << sequence->Status().toStdString();

  sequence->applyButton()->click();
  WaitForAnswers();
  EXPECT_EQ(sequence->Status(), "3 of 4 device(s) read back as planned; not addressed: " + Uid(5) +
                                    ": SET refused: NACK: write protect");
  EXPECT_EQ(sequence->planTable()->item(2, RdmPatchSequenceDialog::kResult)->text(),
            "SET refused: NACK: write protect");
  // The locked device stays at 20, inside the strobe's new 17–22.
  EXPECT_EQ(RedSlots(*dialog_->strips()->StripOf(1)), (std::set<int>{20, 21, 22}));
  EXPECT_EQ(Cell(RowOf(Uid(4)), Dialog::kStartAddress), "17");
}

}  // namespace
}  // namespace varnok::e2e
