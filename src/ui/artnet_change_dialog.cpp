/*
 * Supplies the common frame and the OK handling: pressing OK reads the changes through the derived
 * dialog, puts them to the check, and closes if neither objects.
 */
#include "ui/artnet_change_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/spoken_label.h"

namespace varnok {

ArtNetChangeDialog::ArtNetChangeDialog(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setAccessibleName(title);
}

// Derived constructors call this last, once their fields are in the layout; accept() needs the
// refusal label made here.
void ArtNetChangeDialog::Finish(QLayout* fields) {
  refusal_ = NewSpokenLabel(QStringLiteral("Refusal"), this);
  refusal_->setWordWrap(true);
  refusal_->setStyleSheet(QStringLiteral("color: red"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &ArtNetChangeDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ArtNetChangeDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(refusal_);
  layout->addWidget(buttons);
}

void ArtNetChangeDialog::accept() {
  std::string error;
  const std::optional<rig::ArtNetChanges> changes = Changes(&error);
  // Without a check, changes that could be read are accepted as they are.
  if (changes && check_) {
    if (const auto why = check_(*changes)) error = *why;
  }
  if (!changes || !error.empty()) {
    refusal_->setText(QString::fromStdString(error));
    return;
  }
  refusal_->clear();
  QDialog::accept();
}

}  // namespace varnok
