// Static lines: texts read back unchanged, and the dump line wraps long
// runs of characters as well as at spaces.
#include "ui/label_text.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/control_ids.h"
#include "ui/qt_settings_window.h"
#include "ui_test_support.h"

namespace varnok {
namespace {

// Checks how zero-width spaces let long runs of characters wrap, and that these marks never show
// in what is read back. The first tests compare the output of WithBreakOpportunities directly. The
// others set lines of a real settings window by control id, then compare its text, its accessible
// name and the height its label needs.
const QString kZw(QChar(0x200B));

TEST(LabelTextTest, BreakOpportunitiesOnlyInsideLongRuns) {
  struct Case {
    QString text, expected;
  };
  // The limit lies between eight and nine characters: nine get a mark in each of their eight gaps.
  // Runs are judged one by one, so "ab" and "c" stay unmarked beside a long one, and the double
  // space survives.
  const Case cases[] = {
      {"", ""},
      {"00 01 FF ", "00 01 FF "},
      {"12345678 x", "12345678 x"},  // eight characters: short enough
      {"123456789", "1" + kZw + "2" + kZw + "3" + kZw + "4" + kZw + "5" + kZw + "6" + kZw + "7" +
                        kZw + "8" + kZw + "9"},
      {"ab 123456789  c", "ab 1" + kZw + "2" + kZw + "3" + kZw + "4" + kZw + "5" + kZw + "6" + kZw +
                              "7" + kZw + "8" + kZw + "9  c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithBreakOpportunities(c.text), c.expected) << c.text.toStdString();
}

TEST(LabelTextTest, SurrogatePairsStayWhole) {
  const QString clef = QString::fromUcs4(U"\U0001D11E");
  // Long enough in units to be marked, yet only four marks may appear, one between neighbouring
  // pairs. A mark inside a pair would split one character into two invalid halves.
  const QString text = clef + clef + clef + clef + clef;  // ten UTF-16 units
  const QString result = WithBreakOpportunities(text);
  EXPECT_EQ(result, clef + kZw + clef + kZw + clef + kZw + clef + kZw + clef);
}

class DumpLineTest : public test::ApplicationTest {
 protected:
  QLabel* Line(int id) { return qobject_cast<QLabel*>(window.Control(id)); }
  int ShownHeight(int id) {
    QLabel* label = Line(id);
    return label->heightForWidth(label->width());
  }

  // Declared before the window, which is built with it and so must be destroyed first.
  test::RecordingEvents events;
  QtSettingsWindow window{events};
};

TEST_F(DumpLineTest, OnlyTheThreeLineDumpWraps) {
  EXPECT_TRUE(Line(ctl::kDumpLine)->wordWrap());
  EXPECT_FALSE(Line(ctl::kStatusLine)->wordWrap());
  EXPECT_FALSE(Line(ctl::kMacLine)->wordWrap());
}

TEST_F(DumpLineTest, LongDumpsWrapWithOrWithoutSpaces) {
  const int lineHeight = Line(ctl::kDumpLine)->fontMetrics().height();
  std::string dump;
  // Each run is only two characters, so this dump wraps at its spaces; the 200 characters further
  // down have none and depend on the marks.
  for (int i = 0; i < 120; ++i) dump += "A5 ";
  window.SetText(ctl::kDumpLine, dump);
  EXPECT_EQ(window.Text(ctl::kDumpLine), dump);
  EXPECT_GE(ShownHeight(ctl::kDumpLine), 2 * lineHeight);

  const std::string run(200, 'F');
  window.SetText(ctl::kDumpLine, run);
  EXPECT_EQ(window.Text(ctl::kDumpLine), run);
  EXPECT_GE(ShownHeight(ctl::kDumpLine), 2 * lineHeight);
  // Screen readers hear the text, not the break marks.
  EXPECT_EQ(Line(ctl::kDumpLine)->accessibleName(), QString::fromStdString(run));

  // Emptying the line must also give back the height, so nothing of the long run may linger.
  window.SetText(ctl::kDumpLine, "");
  EXPECT_EQ(window.Text(ctl::kDumpLine), "");
  EXPECT_LT(ShownHeight(ctl::kDumpLine), 2 * lineHeight);
}

TEST_F(DumpLineTest, TextIsShownPlainNotAsMarkup) {
  window.SetText(ctl::kVersionLine, "<b>Node</b> & co");
  EXPECT_EQ(Line(ctl::kVersionLine)->textFormat(), Qt::PlainText);
  EXPECT_EQ(window.Text(ctl::kVersionLine), "<b>Node</b> & co");
}

}  // namespace
}  // namespace varnok
