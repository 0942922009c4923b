// "RDM Devices…" end to end: the real dialog (offscreen) on a real
// ArtNetLink, against simulated Art-Net nodes in-process with RDM
// responders behind their ports, on ports of their own.
#include "e2e/rdm_devices_dialog_fixture.h"

namespace varnok::e2e {
namespace {

TEST_F(RdmDevicesDialogEndToEnd, ListsEveryDeviceOfEveryPortIncludingTheSecondBind) {
  OpenAndList();
  QTableWidget* table = dialog_->table();
  ASSERT_EQ(table->rowCount(), kPorts * kDevicesPerPort) << dialog_->Status().toStdString();
  EXPECT_TRUE(dialog_->Status().contains("12 devices")) << dialog_->Status().toStdString();
  for (int port = 1; port <= kPorts; ++port) {
    for (int d = 0; d < kDevicesPerPort; ++d) {
      const sim::SimRdmDevice expected = Device(port, d);
      const int row = RowOf(QString::fromStdString(UidText(expected.uid)));
      ASSERT_GE(row, 0) << "port " << port << " device " << d;
      EXPECT_EQ(Cell(row, Dialog::kPort), QString::number(port));
      EXPECT_EQ(Cell(row, Dialog::kManufacturer), "0x7FF0");
      EXPECT_EQ(Cell(row, Dialog::kModel),
                QString("0x%1").arg(expected.modelId, 4, 16, QChar('0')));
      EXPECT_EQ(Cell(row, Dialog::kLabel).toStdString(), expected.label);
      EXPECT_EQ(Cell(row, Dialog::kStartAddress), QString::number(expected.startAddress));
      EXPECT_EQ(Cell(row, Dialog::kFootprint), QString::number(expected.footprint));
      EXPECT_EQ(Cell(row, Dialog::kSoftware).toStdString(), expected.softwareVersion);
    }
  }
  // Nothing selected yet: nothing to change.
  EXPECT_FALSE(dialog_->applyButton()->isEnabled());
  EXPECT_FALSE(dialog_->identifyOnButton()->isEnabled());

  // Rediscover flushes the tables and reads every device again.
  dialog_->rediscoverButton()->click();
  EXPECT_FALSE(dialog_->rediscoverButton()->isEnabled());
  WaitForAnswers();
  EXPECT_EQ(table->rowCount(), kPorts * kDevicesPerPort) << dialog_->Status().toStdString();
  EXPECT_TRUE(dialog_->rediscoverButton()->isEnabled());
}

TEST_F(RdmDevicesDialogEndToEnd, StartAddressAndLabelReachTheDeviceAndShowInItsRow) {
  OpenAndList();
  const QString uid = QString::fromStdString(UidText(Device(6, 1).uid));
  Select(uid);
  ASSERT_TRUE(dialog_->applyButton()->isEnabled());
  EXPECT_EQ(dialog_->startAddressBox()->value(), Device(6, 1).startAddress);
  EXPECT_EQ(dialog_->labelEdit()->text().toStdString(), Device(6, 1).label);

  dialog_->startAddressBox()->setValue(100);
  dialog_->labelEdit()->setText("Spot SR");
  dialog_->applyButton()->click();
  WaitForAnswers();
  EXPECT_EQ(Device(6, 1).startAddress, 100);
  EXPECT_EQ(Device(6, 1).label, "Spot SR");
  const int row = RowOf(uid);
  EXPECT_EQ(Cell(row, Dialog::kStartAddress), "100");
  EXPECT_EQ(Cell(row, Dialog::kLabel), "Spot SR");
  const QString status = dialog_->Status();
  EXPECT_TRUE(status.contains("DMX start address of " + uid + " (port 6) → 100: ok"))
      << status.toStdString();
  EXPECT_TRUE(status.contains("Label of " + uid + " (port 6) → Spot SR: ok"))
      << status.toStdString();
  // The other device on the port is untouched.
  EXPECT_EQ(Device(6, 0).startAddress, 1);

  // What the row shows is what the device has: a fresh read agrees.
  dialog_->refreshButton()->click();
  WaitForAnswers();
  EXPECT_EQ(Cell(RowOf(uid), Dialog::kStartAddress), "100");
  EXPECT_EQ(Cell(RowOf(uid), Dialog::kLabel), "Spot SR");
}

TEST_F(RdmDevicesDialogEndToEnd, IdentifyOnAndOff) {
  OpenAndList();
  const QString uid = QString::fromStdString(UidText(Device(2, 0).uid));
  Select(uid);
  dialog_->identifyOnButton()->click();
  WaitForAnswers();
  EXPECT_TRUE(Device(2, 0).identifying);
  EXPECT_FALSE(Device(2, 1).identifying);
  EXPECT_TRUE(dialog_->Status().contains("Identify of " + uid + " (port 2) → on: ok"))
      << dialog_->Status().toStdString();

  dialog_->identifyOffButton()->click();
  WaitForAnswers();
  EXPECT_FALSE(Device(2, 0).identifying);
  EXPECT_TRUE(dialog_->Status().contains("Identify of " + uid + " (port 2) → off: ok"))
      << dialog_->Status().toStdString();
}

TEST_F(RdmDevicesDialogEndToEnd, ANackIsShownInWordsAndTheRowKeepsItsValue) {
  OpenAndList();
  const QString uid = QString::fromStdString(UidText(Device(3, 1).uid));
  const std::uint16_t before = Device(3, 1).startAddress;
  Select(uid);
  // A footprint of 4 from 511 runs past channel 512: the device refuses.
  dialog_->startAddressBox()->setValue(511);
  dialog_->applyButton()->click();
  WaitForAnswers();
  EXPECT_TRUE(dialog_->Status().contains("→ 511: NACK: data out of range"))
      << dialog_->Status().toStdString();
  EXPECT_EQ(Device(3, 1).startAddress, before);
  EXPECT_EQ(Cell(RowOf(uid), Dialog::kStartAddress), QString::number(before));
}

TEST_F(RdmDevicesDialogEndToEnd, ANodeThatDoesNotAnswerShowsItsPortsWithoutTables) {
  rig::ArtNetNode silent = node_;
  silent.address = 0x7F000063;  // 127.0.0.99: no node there
  Open(silent);
  ASSERT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
  EXPECT_EQ(dialog_->table()->rowCount(), 0);
  EXPECT_TRUE(dialog_->Status().contains("port 1: no complete table of devices in time"))
      << dialog_->Status().toStdString();
  EXPECT_TRUE(dialog_->refreshButton()->isEnabled());
}

// Answers that arrive after the dialog is gone reach nothing; the link
// carries on for the next dialog.
TEST_F(RdmDevicesDialogEndToEnd, ClosingWhileRequestsRunIsSafe) {
  Open(node_);
  ASSERT_TRUE(dialog_->Busy());
  dialog_.reset();  // while the tables are asked for
  ASSERT_TRUE(WaitUntil([&] { return link_->runner().Idle(); }));

  OpenAndList();
  const QString uid = QString::fromStdString(UidText(Device(1, 1).uid));
  Select(uid);
  dialog_->startAddressBox()->setValue(200);
  dialog_->applyButton()->click();
  ASSERT_TRUE(dialog_->Busy());
  dialog_->close();
  dialog_.reset();  // while the change runs
  ASSERT_TRUE(WaitUntil([&] { return link_->runner().Idle(); }));
  // The request had gone: the device took it, though no dialog shows it.
  EXPECT_EQ(Device(1, 1).startAddress, 200);

  OpenAndList();
  EXPECT_EQ(Cell(RowOf(uid), Dialog::kStartAddress), "200");
}

class RdmDevicesDialogWithBroadcastUid : public RdmDevicesDialogEndToEnd {
 protected:
  sim::ArtNetNodeQuirks Quirks() const override {
    sim::ArtNetNodeQuirks quirks;
    quirks.broadcastUidInTable = true;
    return quirks;
  }
};

// The broadcast UID a node lists is shown for what it is, and cannot be chosen.
TEST_F(RdmDevicesDialogWithBroadcastUid, ShowsTheBroadcastUidDisabledAndNeverATarget) {
  OpenAndList();
  const int row = RowOf("FFFF:FFFFFFFF");
  ASSERT_GE(row, 0) << dialog_->Status().toStdString();
  EXPECT_EQ(Cell(row, Dialog::kModel), "not a device (broadcast UID in the node's table)");
  for (int column = Dialog::kPort; column <= Dialog::kSoftware; ++column) {
    EXPECT_FALSE(dialog_->table()->item(row, column)->flags() & Qt::ItemIsEnabled) << column;
  }
  dialog_->table()->selectRow(row);
  EXPECT_FALSE(dialog_->applyButton()->isEnabled());
  EXPECT_FALSE(dialog_->identifyOnButton()->isEnabled());
  dialog_->identifyOnButton()->click();
  EXPECT_FALSE(dialog_->Busy()) << "a request went out";
  EXPECT_TRUE(dialog_->Status().contains(QString("%1 devices").arg(kPorts * kDevicesPerPort)))
      << dialog_->Status().toStdString();
}

class RdmDevicesDialogWithAckTimer : public RdmDevicesDialogEndToEnd {
 protected:
  sim::ArtNetNodeQuirks Quirks() const override {
    sim::ArtNetNodeQuirks quirks;
    quirks.ackTimerTenths = 2;  // port 1's first device
    return quirks;
  }
};

// A device that answers ACK_TIMER took the change: the dialog waits for its
// queued answer and reports what reads back, not a refusal.
TEST_F(RdmDevicesDialogWithAckTimer, AChangeAnsweredWithAnAckTimerIsConfirmed) {
  OpenAndList();
  const QString uid = QString::fromStdString(UidText(Device(1, 0).uid));
  Select(uid);
  dialog_->startAddressBox()->setValue(77);
  dialog_->applyButton()->click();
  WaitForAnswers();
  EXPECT_EQ(Device(1, 0).startAddress, 77);
  EXPECT_TRUE(Device(1, 0).queued.empty()) << "its queued answer was fetched";
  EXPECT_TRUE(dialog_->Status().contains("DMX start address of " + uid + " (port 1) → 77: ok"))
      << dialog_->Status().toStdString();
  EXPECT_EQ(Cell(RowOf(uid), Dialog::kStartAddress), "77");
}

}  // namespace
}  // namespace varnok::e2e
