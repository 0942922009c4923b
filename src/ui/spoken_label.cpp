#include "ui/spoken_label.h"

#include <QLabel>

namespace varnok {

QLabel* NewSpokenLabel(const QString& description, QWidget* parent) {
  auto* label = new QLabel(parent);
  // A name of its own would hide the text and silence its changes: a label
  // tells a screen reader of a new text only while it has no name.
  label->setAccessibleDescription(description);
  // Texts carry names read from the network: shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace varnok
