// Files written by srec_cat (Debian's srecord), a tool nobody here wrote:
// the loaded image and ImageLength must equal srec_cat's own conversion of
// the same file to binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "common/text_format.h"
#include "firmware/srec_loader.h"
#include "temp_dir.h"

namespace varnok {
namespace {

// Gives the first executable srec_cat in PATH order, or an empty string, which SetUp turns into a
// skipped test.
std::string FindSrecCat() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "srec_cat";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// One block of random bytes at an address; its last `trailingFf` bytes are 0xFF.
struct Piece {
  std::uint32_t offset;
  std::size_t size;
  std::size_t trailingFf = 0;
};

struct SrecCatCase {
  const char* name;
  int addressLength;   // 2 gives S1 records, 3 gives S2
  std::string layout;  // srec_cat's option for the record size
  std::vector<Piece> pieces;
  bool shuffle;
};

// Reads through stream buffer iterators, which keep white space and zero bytes as they are. A file
// that cannot be opened gives an empty string, which the callers' size and content checks then
// catch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Data records in random order; the header stays first and the count and
// termination records stay last.
std::string ShuffleDataRecords(const std::string& text, std::mt19937& random) {
  std::istringstream lines(text);
  std::vector<std::string> head, data, tail;
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the line.
    if (line.rfind("S0", 0) == 0) {
      head.push_back(line);
    } else if (line.rfind("S1", 0) == 0 || line.rfind("S2", 0) == 0) {
      data.push_back(line);
    } else {
      tail.push_back(line);
    }
  }
  // Each data record carries its own address, so the order must not change the image as long as no
  // two records overlap.
  std::shuffle(data.begin(), data.end(), random);
  std::string out;
  for (const auto* group : {&head, &data, &tail}) {
    // getline removed the newlines, so they are put back here.
    for (const std::string& line : *group) out += line + "\n";
  }
  return out;
}

// Computes the expected ImageLength from the binary alone, without the loader: the index past the
// last byte that is not 0xFF, rounded up to a multiple of four, or -1 if there is no such byte.
std::int32_t LengthOf(const std::string& binary) {
  const auto last = binary.find_last_not_of('\xFF');
  if (last == std::string::npos) return -1;
  // Setting the two low bits moves to the end of the group of four: a last index of 0x100 becomes
  // 0x103 and the length 0x104, while 0x103 gives 0x104 as well.
  return (static_cast<std::int32_t>(last) | 3) + 1;
}

class SrecCatCheckTest : public ::testing::TestWithParam<SrecCatCase> {
 protected:
  void SetUp() override {
    srecCat_ = FindSrecCat();
    if (srecCat_.empty()) {
      // GTEST_SKIP returns from SetUp, and googletest then does not run the test body, so srecCat_
      // is never used while empty.
      GTEST_SKIP() << "srec_cat not found on PATH: install Debian's srecord package to run the "
                      "cross-check against an independent S-record tool";
    }
    ASSERT_TRUE(dir_.ok());
  }

  // Must return void because it uses ASSERT, which leaves only this function. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that a failed command ends the test too.
  void Run(const std::string& arguments) {
    // The error output is appended, so the log shown on a failure also holds what earlier commands
    // of the same test printed.
    const std::string command = srecCat_ + " " + arguments + " 2>>" + dir_.File("srec_cat.log");
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a command
    // killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << command << "\n"
        << ReadAll(dir_.File("srec_cat.log"));
  }

  std::string srecCat_;
  test::TempDir dir_;
};

TEST_P(SrecCatCheckTest, LoadsWhatSrecCatConvertsToBinary) {
  const SrecCatCase& c = GetParam();
  // Seeding from the case name makes the data of a case independent of which other cases run
  // before it.
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(c.name)));

  std::string inputs;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    const Piece& piece = c.pieces[i];
    std::string bytes(piece.size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    // Overwrites the tail of the random bytes: a piece of 5000 with 37 trailing keeps 4963 random
    // ones. The tail is still written to the file but must not count towards the length.
    std::fill(bytes.end() - static_cast<std::ptrdiff_t>(piece.trailingFf), bytes.end(), '\xFF');
    const std::string name = dir_.Write(Format("piece%zu.bin", i), bytes);
    // A raw binary starts at address 0, so the offset moves each piece to its place in the image.
    inputs += Format(" %s -binary -offset 0x%X", name.c_str(), piece.offset);
  }
  const std::string written = dir_.File("written.srec");
  ASSERT_NO_FATAL_FAILURE(
      Run(inputs + " -o " + written + Format(" -address-length=%d ", c.addressLength) + c.layout));
  std::string text = ReadAll(written);
  // Makes sure that srec_cat really wrote the record type this case is about. The newline in front
  // ties the match to the start of a line and relies on another record coming first.
  ASSERT_NE(text.find(c.addressLength == 2 ? "\nS1" : "\nS2"), std::string::npos) << text;
  if (c.shuffle) text = ShuffleDataRecords(text, random);
  const std::string srec = dir_.Write("image.srec", text);

  // srec_cat leaves the holes of a binary at 0x00; filling them with 0xFF
  // over the whole 1 MiB gives exactly the image the loader must build.
  const std::string binaryPath = dir_.File("image.bin");
  // The input is the file after shuffling, the same one the loader reads below.
  ASSERT_NO_FATAL_FAILURE(Run(srec + " -fill 0xFF 0 0x100000 -o " + binaryPath + " -binary"));
  const std::string binary = ReadAll(binaryPath);
  // Has to hold before the comparison below, because std::equal gets no end for the second range
  // and would read past a shorter binary.
  ASSERT_EQ(binary.size(), static_cast<std::size_t>(FirmwareImage::kSize));

  FirmwareImage image;
  ASSERT_EQ(LoadSrecFile(srec, image), SrecLoadResult::kLoaded);
  // The cast is needed where char is signed: 0xFF would otherwise compare as -1 against 255.
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), binary.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  EXPECT_EQ(image.length, LengthOf(binary));

  // The same file written in lower case gives the same image.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  FirmwareImage lower;
  // Only letters change, so this covers the record types and the hex digits together.
  ASSERT_EQ(LoadSrecFile(dir_.Write("lower.srec", text), lower), SrecLoadResult::kLoaded);
  EXPECT_EQ(lower.bytes, image.bytes);
  EXPECT_EQ(lower.length, image.length);
}

std::vector<Piece> ScatteredPieces() {
  // Non-overlapping pieces with gaps between them, ending in a run of 0xFF.
  std::vector<Piece> pieces;
  std::uint32_t at = 0x200;
  for (int i = 0; i < 24; ++i) {
    const std::size_t size = 17 + static_cast<std::size_t>(i) * 131;
    pieces.push_back(Piece{at, size});
    // The gap grows with each piece. The first has 17 bytes at 0x200, so the second starts at
    // 0x1211; that one has 148 bytes and the third starts at 0x2A1C. The last piece ends below
    // 0x96170, well inside the 1 MiB image.
    at += static_cast<std::uint32_t>(size) + 0x1000 + static_cast<std::uint32_t>(i) * 0x777;
  }
  pieces.back().trailingFf = 100;
  return pieces;
}

// The shuffled cases vary the record size from one data byte upwards. The piece at 0xFFE00 has
// 0x1FF bytes, so its last byte lies at 0xFFFFE, one short of the end of the image. The last case
// holds nothing but 0xFF, for which the length must be -1.
INSTANTIATE_TEST_SUITE_P(
    Images, SrecCatCheckTest,
    ::testing::Values(
        SrecCatCase{"S1Block16", 2, "-output_block_size=16", {{0x0000, 300}, {0x1000, 100}}, false},
        SrecCatCase{
            "S1Line46Shuffled", 2, "-line-length=46", {{0x0100, 5000, 37}, {0x8000, 2000}}, true},
        SrecCatCase{"S1Block200Shuffled", 2, "-output_block_size=200", {{0x0000, 0xC000}}, true},
        SrecCatCase{"S2Block32Shuffled",
                    3,
                    "-output_block_size=32",
                    {{0x10000, 40000}, {0x7F000, 1234, 100}, {0xF0000, 0xFF00}},
                    true},
        SrecCatCase{"S2Block1Shuffled", 3, "-output_block_size=1", {{0x12345, 50, 3}}, true},
        SrecCatCase{"S2Line200UpToTheLastAddress",
                    3,
                    "-line-length=200",
                    {{0x0000, 0x20000}, {0xFFE00, 0x1FF}},
                    true},
        SrecCatCase{"S2ScatteredShuffled", 3, "-output_block_size=64", ScatteredPieces(), true},
        SrecCatCase{"S2OnlyFF", 3, "-output_block_size=32", {{0x4000, 64, 64}}, false}),
    [](const ::testing::TestParamInfo<SrecCatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnok
