/*
 * Lets wrapping labels break long unspaced runs while the original text stays retrievable.
 * SetLabelText() stores the original as a dynamic property on the label and shows a version with
 * invisible marks; LabelText() reads the property back.
 */
#include "ui/label_text.h"

#include <QLabel>
#include <QVariant>

namespace varnok {
namespace {

constexpr QChar kZeroWidthSpace(0x200B);
constexpr const char* kTextProperty = "varnokText";

}  // namespace

// With the default of 8, a run of 8 characters passes unchanged, while one of 9 gets a mark
// between each two neighbours, 8 marks in all.
QString WithBreakOpportunities(const QString& text, int longestRun) {
  QString result;
  result.reserve(text.size() * 2);
  qsizetype runStart = 0;
  // Runs one step past the end, so a last run with no space after it is still written out.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !text.at(i).isSpace()) continue;
    const QStringView run = QStringView(text).mid(runStart, i - runStart);
    if (run.size() > longestRun) {
      for (qsizetype j = 0; j < run.size(); ++j) {
        // Never between the two halves of a surrogate pair.
        if (j > 0 && !run.at(j - 1).isHighSurrogate()) result += kZeroWidthSpace;
        result += run.at(j);
      }
    } else {
      result += run;
    }
    if (i < text.size()) result += text.at(i);
    runStart = i + 1;
  }
  return result;
}

void SetLabelText(QLabel& label, const QString& text) {
  label.setProperty(kTextProperty, text);
  if (!label.wordWrap()) {
    label.setText(text);
    return;
  }
  const QString shown = WithBreakOpportunities(text);
  label.setText(shown);
  // Screen readers get the text itself, without the break marks.
  label.setAccessibleName(shown == text ? QString() : text);
}

// A label never given its text through SetLabelText() has no such property, so its own text is
// returned.
QString LabelText(const QLabel& label) {
  const QVariant stored = label.property(kTextProperty);
  return stored.isValid() ? stored.toString() : label.text();
}

}  // namespace varnok
