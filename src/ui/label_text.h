// Texts of the window's static lines. A line that wraps breaks at spaces,
// and a run of characters too long for one line breaks anywhere, as a
// Windows static text does; Qt labels break only at word boundaries, so
// long runs get zero-width break opportunities for display.
#pragma once

#include <QString>

class QLabel;

namespace varnok {

// `text` with a zero-width space after every character of each run of more
// than `longestRun` characters without white space.
QString WithBreakOpportunities(const QString& text, int longestRun = 8);

// Sets what the label shows; LabelText() gives `text` back unchanged.
void SetLabelText(QLabel& label, const QString& text);
QString LabelText(const QLabel& label);

}  // namespace varnok
