// The RDM Devices dialog's end-to-end fixture: the real dialog (offscreen)
// on a real ArtNetLink, against a simulated Art-Net node in-process with RDM
// responders behind its ports, on ports of its own.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <ostream>

#include "e2e/e2e_support.h"
#include "rig/artnet/artnet_discovery.h"
#include "ui/artnet_link.h"
#include "ui/rdm_devices_dialog.h"

// Failures show the texts, not their addresses.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{';
  for (const QString& text : texts) *os << "\n  \"" << text.toStdString() << '"';
  *os << " }";
}

namespace varnok::e2e {

constexpr std::uint16_t kNodePort = 27454;   // the simulated nodes' Art-Net port
constexpr std::uint16_t kLocalPort = 27455;  // the link's, in place of 6454
constexpr int kPorts = 6;                    // two binds: ports 5 and 6 are in the second
constexpr int kDevicesPerPort = 2;

using Dialog = RdmDevicesDialog;

class RdmDevicesDialogEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped()) return;
    sim::SimulatorOptions options;
    options.nodeCount = 0;
    options.artNetNodeCount = 1;
    options.portsPerNode = kPorts;
    options.rdmDevices = kDevicesPerPort;
    options.port = kNodePort;
    options.artNetQuirks[0] = Quirks();
    StartSimulator(options);
    link_ = std::make_unique<ArtNetLink>(kLocalPort);
    ASSERT_TRUE(link_->Open()) << link_->Error().toStdString();
    // The node as the rig window knows it: from its own ArtPollReplies.
    rig::ArtNetDiscovery discovery(link_->port(), kNodePort);
    link_->unclaimed = [&discovery](const Datagram& d) { discovery.OnDatagram(d); };
    discovery.Start();
    ASSERT_TRUE(WaitUntil([&] {
      const auto nodes = discovery.nodes().Sorted();
      return nodes.size() == 1 && nodes[0]->ports.size() == kPorts;
    }));
    node_ = *discovery.nodes().Sorted()[0];
    link_->unclaimed = nullptr;
  }
  virtual sim::ArtNetNodeQuirks Quirks() const { return {}; }
  void TearDown() override {
    dialog_.reset();
    link_.reset();
    EndToEnd::TearDown();
  }

  void Open(const rig::ArtNetNode& node) {
    dialog_ = std::make_unique<Dialog>(*link_, node, kNodePort);
    dialog_->show();
  }
  void OpenAndList() {
    Open(node_);
    ASSERT_TRUE(dialog_->Busy());
    ASSERT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
  }
  void WaitForAnswers() {
    ASSERT_TRUE(WaitUntil([&] { return !dialog_->Busy(); }));
  }
  QString Cell(int row, int column) { return dialog_->table()->item(row, column)->text(); }
  int RowOf(const QString& uid) {
    for (int row = 0; row < dialog_->table()->rowCount(); ++row) {
      if (Cell(row, Dialog::kUid) == uid) return row;
    }
    return -1;
  }
  void Select(const QString& uid) {
    const int row = RowOf(uid);
    ASSERT_GE(row, 0) << uid.toStdString();
    dialog_->table()->selectRow(row);
  }
  // Port p (from 1), device d (from 0) as the simulated node keeps it.
  sim::SimRdmDevice Device(int port, int device) {
    const sim::SimArtNetNode node = *simulator_->NodeSnapshot(0).artNet;
    return node.binds[(port - 1) / 4].ports[(port - 1) % 4].devices[device];
  }

  std::unique_ptr<ArtNetLink> link_;
  rig::ArtNetNode node_;
  std::unique_ptr<Dialog> dialog_;
};

}  // namespace varnok::e2e
