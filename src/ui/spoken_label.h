// A label whose text changes as work goes on (a status line, a refusal): a
// screen reader reads the text itself as the label's name, and hears each
// new text; what the label is for is its description.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace varnok {

QLabel* NewSpokenLabel(const QString& description, QWidget* parent);

}  // namespace varnok
