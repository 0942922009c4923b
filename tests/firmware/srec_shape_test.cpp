// What a file shows about its own completeness, as the command-line tool
// judges it before flashing a rig.
#include "firmware/srec_shape.h"

#include <gtest/gtest.h>

#include <sstream>

#include "firmware/srec_loader.h"
#include "support/srec_writer.h"

namespace varnok {
namespace {

TEST(SrecShape, FilesThatShowTheyWereCutShortAreNamed) {
  const std::vector<std::uint8_t> data(8, 0x11);
  const std::string a = srec::S2(0, data) + "\n", b = srec::S2(8, data) + "\n";
  struct Case {
    std::string text;
    std::string problem;  // "" when the file is whole
  };
  const Case cases[] = {
      {a + b + "S804000000FB\n", ""},                   // objcopy: an end record
      {a + b + "S5030002FA\n", ""},                     // srec_cat: a record count
      {a + b + "s5030002fa\n", ""},                     // either case
      {a + b + "S604000002F9\n" + "S9030000FC\n", ""},  // a 24-bit count and an end record
      {a + b, "ends without an end record (S7, S8 or S9) or a record count (S5, S6)"},
      {a + "S5030002FA\n",
       "its record count (S5) says 2 data records but it holds 1: it was "
       "cut short"},
      {a + b + "S5030001FB\n", "says 1 data records but it holds 2: records were added"},
      {a + b + "S5030002FB\n", "its record count (S5) is damaged"},  // checksum
      // A count covers the whole file: one that agrees with the records before it
      // says nothing of those after it.
      {a + "S5030001FB\n" + b, "says 1 data records but it holds 2: records were added"},
      {a + "S5030001FB\n" + b + "S5030002FA\n", "says 1 data records but it holds 2"},
      {srec::DataRecord(3, 0, data) + "\nS70500000000FA\n", "holds only S3 records"},
      {a + srec::DataRecord(3, 8, data) + "\nS804000000FB\n", "holds 1 S3 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FirmwareImage image;
    SrecShape shape;
    std::istringstream in(c.text);
    ASSERT_EQ(LoadSrecStream(in, image, &shape), SrecLoadResult::kLoaded);
    const std::string problem = SrecShapeProblem(shape);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace varnok
