/*
 * Builds the about box with the icon, version text and OK button placed by hand, without a layout.
 * Positions are given in dialog units, which are turned into pixels through the dialog's font.
 */
#include "ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "ui/app_icon.h"
#include "ui/dialog_units.h"

namespace varnok {
namespace {

constexpr int kIconPixels = 32;

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setFont(DialogFont());
  // The font must be set before this line, or the units would be measured from another one.
  const DialogUnits units = DialogUnits::ForFont(font());
  setWindowTitle(kAboutCaption);
  setWindowIcon(VarnokIcon());

  auto* icon = new QLabel(this);
  icon->setPixmap(VarnokIconPixmap(kIconPixels));
  icon->setGeometry(units.ToPixelsX(11), units.ToPixelsY(17), kIconPixels, kIconPixels);
  icon->setAccessibleName(QStringLiteral("Pellion Zoridu"));

  auto* text = new QLabel(kAboutText, this);
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setGeometry(units.ToPixels(40, 10, 119, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  ok->setGeometry(units.ToPixels(178, 7, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // With no layout to move the children, the size is fixed.
  setFixedSize(units.ToPixelsX(235), units.ToPixelsY(55));
}

}  // namespace varnok
