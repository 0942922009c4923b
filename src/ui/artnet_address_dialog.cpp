/*
 * Shows a node's address settings for editing and reports just what the user changed. The
 * constructor fills the fields from the node and keeps a copy of it; Changes parses the fields and
 * compares address and DHCP with that copy.
 */
#include "ui/artnet_address_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>

#include "rig/zoridu/argument_checks.h"

namespace varnok {
namespace {

QLineEdit* AddressField(const QString& text, const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setAccessibleName(name);
  return edit;
}

// An empty field asks for nothing; anything else must be an address.
bool ReadAddress(const QLineEdit& edit, rig::Setting setting, std::optional<Ipv4>* into,
                 std::string* error) {
  // Blank or all-space text succeeds and leaves *into unset, which means no change. Otherwise
  // success depends on the check yielding an address.
  const std::string text = edit.text().trimmed().toStdString();
  if (text.empty()) return true;
  *into = rig::CheckAddressSetting(setting, text, error);
  return into->has_value();
}

}  // namespace

ArtNetAddressDialog::ArtNetAddressDialog(const rig::ArtNetNode& node, QWidget* parent)
    : ArtNetChangeDialog(QStringLiteral("Re-address"), parent), node_(node) {
  address_ =
      AddressField(QString::fromStdString(FormatIpv4(node.address)), QStringLiteral("IP"), this);
  netmask_ = AddressField(QString(), QStringLiteral("Netmask"), this);
  netmask_->setPlaceholderText(QStringLiteral("unchanged"));
  gateway_ = AddressField(QString(), QStringLiteral("Gateway"), this);
  gateway_->setPlaceholderText(QStringLiteral("unchanged"));
  dhcp_ = new QCheckBox(QStringLiteral("&DHCP"), this);
  dhcp_->setAccessibleName(QStringLiteral("DHCP"));
  dhcp_->setChecked(node.Dhcp().value_or(false));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&IP:"), address_);
  form->addRow(QStringLiteral("&Netmask:"), netmask_);
  form->addRow(QStringLiteral("&Gateway:"), gateway_);
  form->addRow(QString(), dhcp_);
  Finish(form);
}

std::optional<rig::ArtNetChanges> ArtNetAddressDialog::Changes(std::string* error) const {
  rig::ArtNetChanges changes;
  // The fields are read in order and the first bad one stops the reading, so the error is about
  // that field alone.
  if (!ReadAddress(*address_, rig::Setting::kAddress, &changes.address, error) ||
      !ReadAddress(*netmask_, rig::Setting::kNetmask, &changes.netmask, error) ||
      !ReadAddress(*gateway_, rig::Setting::kGateway, &changes.gateway, error)) {
    return std::nullopt;
  }
  // The field starts with the node's own address, so an untouched one must be dropped here or it
  // would count as a change.
  if (changes.address == node_.address) changes.address.reset();
  // A node whose DHCP state is unknown compares as off: left unticked it asks for nothing, ticked
  // it asks for true.
  if (dhcp_->isChecked() != node_.Dhcp().value_or(false)) changes.dhcp = dhcp_->isChecked();
  return changes;
}

}  // namespace varnok
