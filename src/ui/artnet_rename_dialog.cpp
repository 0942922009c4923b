/*
 * Offers a node's two names for editing and turns the edited text into a set of changes. The
 * constructor fills the fields from the node and keeps a copy of it; Changes compares the fields
 * with that copy, so a name left as it was is not in the result. Both directions go through
 * Latin-1.
 */
#include "ui/artnet_rename_dialog.h"

#include <QFormLayout>
#include <QLineEdit>

namespace varnok {
namespace {

// The names' fields in an ArtPollReply, less their closing zero.
constexpr int kShortNameLength = 17;
constexpr int kLongNameLength = 63;

// The node keeps Latin-1 bytes; a name it cannot hold is refused rather
// than sent with question marks in it.
std::optional<std::string> Latin1(const QString& text, const char* field, std::string* error) {
  for (const QChar c : text) {
    // Control characters are refused too: "é" (0xE9) passes, a tab (0x09) and "€" (0x20AC) do not.
    if (c.unicode() > 0xFF || c.unicode() < 0x20) {
      *error = std::string(field) + ": \"" + QString(c).toStdString() +
               "\" is not a character the node can keep";
      return std::nullopt;
    }
  }
  // Each character is one byte here, so a field's maximum length in characters is also its limit
  // in bytes.
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

ArtNetRenameDialog::ArtNetRenameDialog(const rig::ArtNetNode& node, QWidget* parent)
    : ArtNetChangeDialog(QStringLiteral("Rename"), parent), node_(node) {
  shortName_ = new QLineEdit(
      QString::fromLatin1(node.shortName.data(), qsizetype(node.shortName.size())), this);
  shortName_->setMaxLength(kShortNameLength);
  shortName_->setAccessibleName(QStringLiteral("Short name"));
  longName_ = new QLineEdit(
      QString::fromLatin1(node.longName.data(), qsizetype(node.longName.size())), this);
  longName_->setMaxLength(kLongNameLength);
  longName_->setAccessibleName(QStringLiteral("Long name"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Short name:"), shortName_);
  form->addRow(QStringLiteral("&Long name:"), longName_);
  Finish(form);
}

std::optional<rig::ArtNetChanges> ArtNetRenameDialog::Changes(std::string* error) const {
  rig::ArtNetChanges changes;
  // Both names are converted before either is tested; if both are refused, the error names the
  // long one.
  const auto shortName = Latin1(shortName_->text(), "short name", error);
  const auto longName = Latin1(longName_->text(), "long name", error);
  if (!shortName || !longName) return std::nullopt;
  if (*shortName != node_.shortName) changes.shortName = *shortName;
  if (*longName != node_.longName) changes.longName = *longName;
  return changes;
}

}  // namespace varnok
