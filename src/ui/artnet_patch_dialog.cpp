/*
 * Lets the user edit each port's address as net, sub-net and universe, plus the merge mode of
 * outputs. The constructor adds one grid line and one fields_ entry per port of the node; Changes
 * walks the entries beside the stored node's ports and reports those that differ.
 */
#include "ui/artnet_patch_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace varnok {
namespace {

QSpinBox* PortAddressPart(int value, int maximum, const QString& name, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  // The range has to come first: setValue clamps to the current range, and a spin box starts with
  // 0-99, which would cut a net of 120 to 99.
  box->setRange(0, maximum);
  box->setValue(value);
  box->setAccessibleName(name);
  return box;
}

}  // namespace

ArtNetPatchDialog::ArtNetPatchDialog(const rig::ArtNetNode& node, QWidget* parent)
    : ArtNetChangeDialog(QStringLiteral("Patch"), parent), node_(node) {
  auto* grid = new QGridLayout;
  const QStringList titles = {QStringLiteral("Port"), QStringLiteral("Net"),
                              QStringLiteral("Sub-Net"), QStringLiteral("Universe"),
                              QStringLiteral("Merge")};
  for (int column = 0; column < titles.size(); ++column) {
    grid->addWidget(new QLabel(titles[column], this), 0, column);
  }
  for (std::size_t i = 0; i < node.ports.size(); ++i) {
    const rig::ArtNetNodePort& port = node.ports[i];
    const QString name = QStringLiteral("Port %1").arg(i + 1);
    const int line = static_cast<int>(i) + 1;
    // The input side of a port that also receives is shown, not edited: the
    // changes leave it as it is.
    const QString side = port.TwoWay() ? QString::fromStdString(rig::PortText(port))
                         : port.output ? QStringLiteral("out")
                                       : QStringLiteral("in");
    auto* label = new QLabel(QStringLiteral("%1 (%2)").arg(name, side), this);
    PortFields fields;
    // A port address splits into 7, 4 and 4 bits: 0x1234 shows as net 18, sub-net 3 and universe
    // 4.
    fields.net = PortAddressPart(port.portAddress >> 8, 127, name + QStringLiteral(" Net"), this);
    fields.subNet =
        PortAddressPart((port.portAddress >> 4) & 0xF, 15, name + QStringLiteral(" Sub-Net"), this);
    fields.universe =
        PortAddressPart(port.portAddress & 0xF, 15, name + QStringLiteral(" Universe"), this);
    grid->addWidget(label, line, 0);
    grid->addWidget(fields.net, line, 1);
    grid->addWidget(fields.subNet, line, 2);
    grid->addWidget(fields.universe, line, 3);
    if (port.output) {
      fields.merge = new QComboBox(this);
      fields.merge->addItems({QStringLiteral("HTP"), QStringLiteral("LTP")});
      fields.merge->setCurrentIndex(port.ltp ? 1 : 0);
      fields.merge->setAccessibleName(name + QStringLiteral(" merge"));
      grid->addWidget(fields.merge, line, 4);
    }
    fields_.push_back(fields);
  }
  Finish(grid);
}

// The error is left unset and a result is always returned, since the spin boxes cannot hold a
// value out of range. With nothing edited, the changes come back empty.
std::optional<rig::ArtNetChanges> ArtNetPatchDialog::Changes(std::string*) const {
  rig::ArtNetChanges changes;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const PortFields& fields = fields_[i];
    // Both lists share one index, so fields_ must keep the order of node_.ports; the changes are
    // keyed by port number from 1.
    const rig::ArtNetNodePort& port = node_.ports[i];
    const int number = static_cast<int>(i) + 1;
    // The ranges keep the parts from overlapping: 18, 3 and 4 join to 0x1234 again, and the
    // maximum is 0x7FFF.
    const auto address = static_cast<std::uint16_t>(
        (fields.net->value() << 8) | (fields.subNet->value() << 4) | fields.universe->value());
    if (address != port.portAddress) changes.portAddresses[number] = address;
    // Ports without an output were given no merge box and are passed over.
    if (fields.merge && (fields.merge->currentIndex() == 1) != port.ltp) {
      changes.ltp[number] = fields.merge->currentIndex() == 1;
    }
  }
  return changes;
}

}  // namespace varnok
