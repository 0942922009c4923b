#include "ui/rdm_devices_dialog.h"

#include "ui/standard_link.h"

namespace varnok {

RdmDevicesDialog::RdmDevicesDialog(StandardLink& link, const rig::StandardNode& node,
                                   std::uint16_t nodePort, QWidget* parent)
    : QDialog(parent), link_(link), node_(node), nodePort_(nodePort) {
  setWindowTitle(QStringLiteral("RDM Devices of %1").arg(QString::fromStdString(node.shortName)));
}

}  // namespace varnok
