/*
 * Checks how an address text and a port text become bytes and come back, first in memory and then
 * through a real file. Each text is one record, a length prefix followed by its characters, and
 * the settings are two records back to back. The program holds UTF-8 while the file holds one
 * Latin-1 byte per character, so encoding converts and can lose characters. Damaged bytes still
 * decode to whatever records were complete; loading gives nothing when the path is missing or is a
 * folder. The disk tests each work in a temporary folder of their own.
 */
#include "app/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace varnok {

// Readable failures; gtest finds it next to StoredTexts.
inline void PrintTo(const StoredTexts& t, std::ostream* os) {
  *os << "{\"" << t.targetIp << "\", \"" << t.tmpPort << "\"}";
}

namespace {

// The first argument is taken by value, so the copy is extended and the caller's bytes stay as
// they were.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies bytes without converting them, so the result is Latin-1 only for ASCII or for text that
// already holds one byte per character.
Bytes Latin1(std::string_view text) { return Bytes(text.begin(), text.end()); }

// --- Writing: the examples and every prefix form -------------------------

TEST(EncodeSettings, TwoEmptyTextsAreTwoZeroBytes) {
  // Every text carries its own count, so an empty one still takes a byte. Without it the second
  // text could not be told from the first.
  EXPECT_EQ(EncodeSettings({"", ""}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(DecodeSettings(Bytes{0x00, 0x00}), (StoredTexts{"", ""}));
}

TEST(EncodeSettings, AddressAndPortAreEighteenBytes) {
  const Bytes expected =
      Concat(Concat({0x0C}, Latin1("192.168.0.10")), Concat({0x04}, Latin1("6454")));
  // One count byte and 12 characters, then one count byte and 4 characters: 1 + 12 + 1 + 4 = 18.
  ASSERT_EQ(expected.size(), 18u);
  EXPECT_EQ(EncodeSettings({"192.168.0.10", "6454"}), expected);
  EXPECT_EQ(DecodeSettings(expected), (StoredTexts{"192.168.0.10", "6454"}));
}

struct PrefixCase {
  std::size_t length;
  Bytes prefix;
};

class CountedTextPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(CountedTextPrefix, WritesPrefixThenCharactersAndReadsThemBack) {
  const std::string text(GetParam().length, 'x');
  const Bytes encoded = EncodeCountedText(text);
  const Bytes& prefix = GetParam().prefix;
  ASSERT_EQ(encoded.size(), prefix.size() + text.size());
  // The sizes were asserted above, so this range cannot run past the end of the encoded bytes.
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(prefix.size())),
            prefix);
  std::size_t offset = 0;
  EXPECT_EQ(DecodeCountedText(encoded, offset), text);
  // The offset must land just behind the record, because the next record is read from there.
  EXPECT_EQ(offset, encoded.size());
}

// Counts up to 254 take one byte. FF announces a 16-bit little-endian count, so 255 itself needs
// the longer form, and 300 = 0x012C is written 2C 01. That form stops at 65533: 65534 would give
// FF FE FF, the UTF-16 mark, and 65535 would give FF FF FF, which announces a 32-bit count. From
// 65534 on the 32-bit form is used, so 70000 = 0x00011170 becomes 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CountedTextPrefix,
    ::testing::Values(PrefixCase{0, {0x00}}, PrefixCase{12, {0x0C}}, PrefixCase{254, {0xFE}},
                      PrefixCase{255, {0xFF, 0xFF, 0x00}}, PrefixCase{300, {0xFF, 0x2C, 0x01}},
                      PrefixCase{65533, {0xFF, 0xFD, 0xFF}},
                      PrefixCase{65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                      PrefixCase{65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                      PrefixCase{70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}));

// --- Character set: UTF-8 in the program, Latin-1 in the file ---------------

struct CharsetCase {
  std::string utf8;
  // The whole record, count byte included. The count is of stored bytes, not of UTF-8 bytes.
  Bytes stored;
};

class Latin1Storage : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Latin1Storage, StoresOneBytePerCharacter) {
  EXPECT_EQ(EncodeCountedText(GetParam().utf8), GetParam().stored);
}

// A character up to U+00FF is stored as its code: C3 A9 is U+00E9, so E9. A valid character above
// that becomes one '?' however many bytes it had, while a malformed sequence gives one '?' per bad
// byte. Two inputs are split into adjacent literals because a hex escape takes every hex digit
// that follows, so the letter after it would be read as part of the number.
INSTANTIATE_TEST_SUITE_P(
    Texts, Latin1Storage,
    ::testing::Values(CharsetCase{"\xC3\xA9", {0x01, 0xE9}},         // é
                      CharsetCase{"\xC3\xBF", {0x01, 0xFF}},         // ÿ
                      CharsetCase{"\xC2\x80", {0x01, 0x80}},         // U+0080
                      CharsetCase{"\xE2\x82\xAC", {0x01, '?'}},      // € is past U+00FF
                      CharsetCase{"\xF0\x9F\x98\x80", {0x01, '?'}},  // one character, one '?'
                      // Each byte that is not valid UTF-8 becomes one '?'.
                      CharsetCase{"a\xFF"
                                  "b",
                                  {0x03, 'a', '?', 'b'}},
                      CharsetCase{"\x80", {0x01, '?'}},                    // stray continuation
                      CharsetCase{"\xC0\xAF", {0x02, '?', '?'}},           // overlong '/'
                      CharsetCase{"\xE0\x80\xAF", {0x03, '?', '?', '?'}},  // overlong '/'
                      CharsetCase{"\xED\xA0\x80", {0x03, '?', '?', '?'}},  // surrogate
                      CharsetCase{"\xF4\x90\x80\x80", {0x04, '?', '?', '?', '?'}},  // > U+10FFFF
                      CharsetCase{"\xE2\x82", {0x02, '?', '?'}},  // cut at the end
                      CharsetCase{"\xC3"
                                  "A",
                                  {0x02, '?', 'A'}}));  // cut by an ASCII byte

TEST(Latin1Storage, AccentedTextReadsBackAsUtf8) {
  const std::string text = "caf\xC3\xA9 \xC3\xBF";  // "café ÿ"
  const Bytes encoded = EncodeCountedText(text);
  // Eight UTF-8 bytes become six stored ones, as é and ÿ shrink from two bytes to one each. The
  // count is therefore 6, not 8.
  EXPECT_EQ(encoded, (Bytes{0x06, 'c', 'a', 'f', 0xE9, ' ', 0xFF}));
  std::size_t offset = 0;
  EXPECT_EQ(DecodeCountedText(encoded, offset), text);
}

// --- Reading forms the tool never writes ------------------------------------

struct DecodeCase {
  // Becomes part of the test's name through the generator below, so it must be unique in the list
  // and hold only letters, digits and underscores.
  const char* name;
  Bytes input;
  std::optional<std::string> text;  // nothing: the record is incomplete or malformed
  std::size_t end;                  // offset after a complete record
};

class DecodeCountedTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCountedTextTest, ReadsOneRecord) {
  std::size_t offset = 0;
  EXPECT_EQ(DecodeCountedText(GetParam().input, offset), GetParam().text);
  // The expected end is used only when a text is expected; the zeros in the failing cases are
  // placeholders.
  EXPECT_EQ(offset, GetParam().text ? GetParam().end : 0u) << "a failed read leaves the offset";
}

// A longer prefix than needed is accepted on reading. After FF FE FF the count is in 16-bit units,
// so the Utf16 case ends at 3 + 1 + 4 * 2 = 12, and its AC 20 is U+20AC, which becomes '?'. A
// surrogate pair spends two units on one '?', while a lone surrogate gives '?' and leaves the next
// unit to be read by itself. A count larger than the bytes left yields no text, and that includes
// 0xFFFFFFFF units, whose byte size no longer fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeCountedTextTest,
    ::testing::Values(
        DecodeCase{"SixteenBitFormForShortText",
                   {0xFF, 0x05, 0x00, 'h', 'e', 'l', 'l', 'o', '!'},
                   "hello",
                   8},
        DecodeCase{"ThirtyTwoBitFormForShortText",
                   {0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'},
                   "abc",
                   10},
        DecodeCase{"Latin1BytesBecomeUtf8", {0x02, 0xE9, 0xFF}, "\xC3\xA9\xC3\xBF", 3},
        // FF FE FF: UTF-16LE characters follow, converted to Latin-1.
        DecodeCase{"Utf16",
                   {0xFF, 0xFE, 0xFF, 0x04, 'A', 0, 0xE9, 0, 0xAC, 0x20, '1', 0},
                   "A\xC3\xA9?1",
                   12},
        DecodeCase{"Utf16Empty", {0xFF, 0xFE, 0xFF, 0x00, 'x'}, "", 4},
        DecodeCase{"Utf16SurrogatePairIsOneCharacter",
                   {0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE},
                   "a?",
                   10},
        DecodeCase{"Utf16LoneHighSurrogate", {0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 'b', 0}, "?b", 8},
        DecodeCase{"Utf16LoneLowSurrogate", {0xFF, 0xFE, 0xFF, 0x01, 0x00, 0xDC}, "?", 6},
        DecodeCase{"Utf16HighSurrogateLast", {0xFF, 0xFE, 0xFF, 0x01, 0x3D, 0xD8}, "?", 6},
        DecodeCase{"Utf16Cut", {0xFF, 0xFE, 0xFF, 0x03, 'A', 0, 'B', 0}, std::nullopt, 0},
        DecodeCase{"Utf16OddByteCut", {0xFF, 0xFE, 0xFF, 0x01, 'A'}, std::nullopt, 0},
        DecodeCase{"Utf16MarkAlone", {0xFF, 0xFE, 0xFF}, std::nullopt, 0},
        DecodeCase{"Utf16MarkTwice", {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x00}, std::nullopt, 0},
        DecodeCase{"Utf16Claims8GiB",
                   {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 0},
                   std::nullopt,
                   0},
        // Records that end early.
        DecodeCase{"NoBytes", {}, std::nullopt, 0},
        DecodeCase{"TextCut", {0x05, 'a', 'b'}, std::nullopt, 0},
        DecodeCase{"PrefixCutAfterFF", {0xFF}, std::nullopt, 0},
        DecodeCase{"PrefixCutIn16Bits", {0xFF, 0x2C}, std::nullopt, 0},
        DecodeCase{"PrefixCutIn32Bits", {0xFF, 0xFF, 0xFF, 0xFE, 0xFF}, std::nullopt, 0},
        DecodeCase{"PrefixClaims4GiB",
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y'},
                   std::nullopt,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeCountedText, Utf16WithSixteenBitCount) {
  // The count behind the UTF-16 mark uses the same escape as a plain one: FF, then 2C 01 for
  // 0x012C.
  Bytes input = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};  // 300 characters
  for (int i = 0; i < 300; ++i) input.insert(input.end(), {'z', 0});
  std::size_t offset = 0;
  EXPECT_EQ(DecodeCountedText(input, offset), std::string(300, 'z'));
  // Six bytes of mark and count plus 300 * 2 bytes of characters: 606.
  EXPECT_EQ(offset, input.size());
}

TEST(DecodeCountedText, ReadsFromTheGivenOffset) {
  const Bytes input = {0x02, 'a', 'b', 0x03, 'c', 'd', 'e'};
  // The first record fills bytes 0 to 2, so the second starts at 3 and ends at 3 + 1 + 3 = 7,
  // which is also the end of the input.
  std::size_t offset = 3;
  EXPECT_EQ(DecodeCountedText(input, offset), "cde");
  EXPECT_EQ(offset, 7u);
  EXPECT_EQ(DecodeCountedText(input, offset), std::nullopt);
  // An offset beyond the size is a case of its own: in unsigned arithmetic 7 - 100 wraps to a huge
  // number of bytes left.
  offset = 100;  // past the end: nothing, no read
  EXPECT_EQ(DecodeCountedText(input, offset), std::nullopt);
}

// --- Whole files: extra bytes, files that end early, lying prefixes --------

struct SettingsCase {
  const char* name;
  Bytes input;
  StoredTexts texts;
};

class DecodeSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DecodeSettingsTest, KeepsCompleteRecordsOnly) {
  // There is no error result here. A record that is absent or incomplete shows up as an empty
  // text.
  EXPECT_EQ(DecodeSettings(GetParam().input), GetParam().texts);
}

// Reading stops at the first incomplete record and does not search for a later one. In
// FirstClaims4GiB the last two bytes, 01 'x', would form a valid record, yet both texts stay
// empty. A bad second record does not cost the first: SecondPrefixCut keeps "abc". Whatever
// follows two complete records is ignored, even bytes that are no record at all.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeSettingsTest,
    ::testing::Values(
        SettingsCase{
            "ExtraBytesIgnored", {0x01, 'a', 0x01, 'b', 0x05, 'e', 'x', 't', 'r', 'a'}, {"a", "b"}},
        SettingsCase{"GarbageAfterEmptyTexts", {0x00, 0x00, 0xFF, 0xFF}, {"", ""}},
        SettingsCase{"Empty", {}, {"", ""}},
        SettingsCase{"OneRecordOnly", {0x03, 'a', 'b', 'c'}, {"abc", ""}},
        SettingsCase{"FirstTextCut", {0x0C, '1', '9', '2'}, {"", ""}},
        SettingsCase{"SecondPrefixCut", {0x03, 'a', 'b', 'c', 0xFF, 0x2C}, {"abc", ""}},
        SettingsCase{
            "FirstClaims4GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'x'}, {"", ""}},
        SettingsCase{"SecondClaims4GiB",
                     {0x01, 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'y'},
                     {"a", ""}},
        SettingsCase{"Utf16Records",
                     {0xFF, 0xFE, 0xFF, 0x02, '1', 0, '0', 0, 0xFF, 0xFE, 0xFF, 0x01, 0xE9, 0x00},
                     {"10", "\xC3\xA9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The real file ------------------------------------------------------------

class SettingsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnok-settings-XXXXXX");
    // mkdtemp creates the folder and writes its final name over the X's in the buffer, so it needs
    // a writable string and the path can be read only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Only the path is set. No file exists there until a test writes or saves one.
    path_ = (dir_ / kSettingsFileName).string();
  }
  void TearDown() override {
    // With an error code remove_all reports a failure without throwing, so a failed clean-up does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void WriteFile(const Bytes& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(out.good());
  }
  // A file that cannot be opened reads as no bytes, so an empty result does not prove that the
  // file exists.
  Bytes ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(SettingsFileOnDisk, SaveThenLoadRoundTrip) {
  ASSERT_TRUE(SaveSettingsFile(path_, {"192.168.0.10", "6454"}));
  EXPECT_EQ(ReadFile(), EncodeSettings({"192.168.0.10", "6454"}));
  EXPECT_EQ(ReadFile().size(), 18u);
  EXPECT_EQ(LoadSettingsFile(path_), (StoredTexts{"192.168.0.10", "6454"}));
}

TEST_F(SettingsFileOnDisk, AccentedTextRoundTripsThroughLatin1) {
  ASSERT_TRUE(SaveSettingsFile(path_, {"\xC3\xA9", "\xE2\x82\xAC"}));  // é, €
  EXPECT_EQ(ReadFile(), (Bytes{0x01, 0xE9, 0x01, '?'}));
  // The euro sign was lost when it was saved as '?', so loading cannot bring it back. Only
  // characters up to U+00FF survive the round trip.
  EXPECT_EQ(LoadSettingsFile(path_), (StoredTexts{"\xC3\xA9", "?"}));
}

TEST_F(SettingsFileOnDisk, SaveEmptiesALongerFile) {
  // The old file is far longer than the new content, so any old bytes left behind the two zeros
  // would show up in the comparison.
  WriteFile(Bytes(1000, 'z'));
  ASSERT_TRUE(SaveSettingsFile(path_, {"", ""}));
  EXPECT_EQ(ReadFile(), (Bytes{0x00, 0x00}));
}

TEST_F(SettingsFileOnDisk, MissingFileGivesNothing) {
  // Nothing at all, unlike an empty file, which loads as two empty texts. A caller can tell the
  // two apart.
  EXPECT_EQ(LoadSettingsFile(path_), std::nullopt);
}

TEST_F(SettingsFileOnDisk, FolderAtThePathCannotBeLoadedOrSaved) {
  std::filesystem::create_directory(path_);
  EXPECT_EQ(LoadSettingsFile(path_), std::nullopt);
  EXPECT_FALSE(SaveSettingsFile(path_, {"1.2.3.4", "6454"}));
  // The refused save must also leave the folder in place and not put a file in its stead.
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(SettingsFileOnDisk, LoadDropsWhiteSpaceAroundBothTexts) {
  WriteFile(EncodeSettings({"10.0.0.16\r\n", " \t6454\n"}));
  EXPECT_EQ(LoadSettingsFile(path_), (StoredTexts{"10.0.0.16", "6454"}));
  // White space goes from the ends only: a text made of nothing else becomes empty, while the
  // space inside "64 54" stays.
  WriteFile(EncodeSettings({" \r\n", "64 54"}));
  EXPECT_EQ(LoadSettingsFile(path_), (StoredTexts{"", "64 54"}));
}

// The file a link names is replaced as the file itself would be: a new file
// in its folder renamed over it, with its mode. The link stays a link.
TEST_F(SettingsFileOnDisk, SaveGoesThroughASymlinkToTheFileItNames) {
  // The real file lives in another folder than the link, so the listing at the end can show in
  // which folder the save worked and whether it left anything there.
  const auto elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const auto real = elsewhere / "real.cfg";
  std::ofstream(real, std::ios::binary) << std::string(4096, 'p');
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // A relative link, through a second link.
  std::filesystem::create_symlink("elsewhere/real.cfg", dir_ / "middle.cfg");
  // Both links are relative and resolve from the folder that holds them, not from the process's
  // working directory.
  std::filesystem::create_symlink("middle.cfg", path_);
  ASSERT_TRUE(SaveSettingsFile(path_, {"192.168.0.10", "6454"}));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "middle.cfg"));
  EXPECT_EQ(LoadSettingsFile(real.string()), (StoredTexts{"192.168.0.10", "6454"}));
  struct stat saved {};
  ASSERT_EQ(::stat(real.c_str(), &saved), 0);
  // The mask drops the file type and keeps the permission bits together with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(saved.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"real.cfg"});
}

TEST_F(SettingsFileOnDisk, SaveFollowsNoLinkThatPointsNowhereOrInACircle) {
  // Not followed to create a file.
  const auto absent = dir_ / "absent.txt";
  std::filesystem::create_symlink(absent, path_);
  EXPECT_FALSE(SaveSettingsFile(path_, {"192.168.0.10", "6454"}));
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  // Removes the link itself, not what it names, which frees the path for the next case.
  std::filesystem::remove(path_);
  // The link names itself, so resolving it never reaches a file. The save has to report failure
  // and keep the link.
  std::filesystem::create_symlink(kSettingsFileName, path_);
  EXPECT_FALSE(SaveSettingsFile(path_, {"192.168.0.10", "6454"}));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
}

TEST_F(SettingsFileOnDisk, SaveSkipsAFifoWithoutBlocking) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // Opening a FIFO for writing normally blocks until a reader opens it, so the save runs on its
  // own thread where the test can time it.
  auto saved = std::async(std::launch::async, [&] {
    return SaveSettingsFile(path_, {"192.168.0.10", "6454"});
  });
  const bool finished = saved.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The future from std::async waits for its thread when destroyed, so a save that hung would hang
  // the test as well. Opening the reading end releases it.
  if (!finished) {
    // Lets a writer that blocked in open() go, so the test itself can end.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    saved.wait();
    ::close(reader);
  }
  EXPECT_TRUE(finished) << "the save blocked on the FIFO";
  EXPECT_FALSE(saved.get());
  EXPECT_EQ(std::filesystem::status(path_).type(), std::filesystem::file_type::fifo);
}

TEST_F(SettingsFileOnDisk, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  WriteFile(Bytes(1000, 'z'));
  // A second name for the old file keeps the old bytes: the new ones went
  // into a new file that took the name, not into the old file cut short.
  const auto oldBytes = dir_ / "old.cfg";
  // A hard link is a second name for the same file. Overwriting in place would change the bytes
  // under both names, while a rename moves only path_ to the new file.
  std::filesystem::create_hard_link(path_, oldBytes);
  ASSERT_TRUE(SaveSettingsFile(path_, {"10.0.0.1", "6454"}));
  EXPECT_EQ(ReadFile(), EncodeSettings({"10.0.0.1", "6454"}));
  EXPECT_EQ(std::filesystem::file_size(oldBytes), 1000u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared. Any leftover temporary file would be an extra entry.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kSettingsFileName, "old.cfg"}));
}

TEST_F(SettingsFileOnDisk, SaveIntoMissingFolderFails) {
  // The save does not create the missing parent folder.
  EXPECT_FALSE(SaveSettingsFile((dir_ / "absent" / kSettingsFileName).string(), {"a", "b"}));
}

TEST_F(SettingsFileOnDisk, EmptyFileGivesEmptyTexts) {
  WriteFile({});
  EXPECT_EQ(LoadSettingsFile(path_), (StoredTexts{"", ""}));
}

TEST_F(SettingsFileOnDisk, LyingPrefixKeepsWhatWasReadCompletely) {
  // The second count claims 0xFFFFFFFF characters and two follow. The partial "64" is dropped
  // rather than returned as a short text.
  WriteFile({0x03, '1', '.', '2', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '6', '4'});
  EXPECT_EQ(LoadSettingsFile(path_), (StoredTexts{"1.2", ""}));
}

// Bytes past the read limit count as absent, so a record that ends beyond
// it is incomplete even though the file holds it.
TEST_F(SettingsFileOnDisk, BytesPastTheReadLimitAreAbsent) {
  const auto bigRecord = [](std::size_t length) {
    // Three FF bytes select the 32-bit count, and the four zeros are overwritten with the length,
    // which makes a prefix of 7 bytes.
    Bytes record = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    put_le32(&record[3], static_cast<std::uint32_t>(length));
    record.resize(record.size() + length, 'a');
    return record;
  };
  const std::size_t fits = kSettingsFileReadLimit - 7 - 2;  // record + "00" + one spare byte
  // 7 + (limit - 9) + 2 is exactly the limit, so both records lie within what is read.
  WriteFile(Concat(bigRecord(fits), {0x00, 'z'}));
  auto loaded = LoadSettingsFile(path_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->targetIp.size(), fits);
  EXPECT_EQ(loaded->tmpPort, "");

  // 7 + (limit - 6) is one byte over the limit. The record's last character is not seen, so the
  // first text is empty as well, yet the load still succeeds.
  WriteFile(bigRecord(kSettingsFileReadLimit - 7 + 1));
  loaded = LoadSettingsFile(path_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, (StoredTexts{"", ""}));
}

}  // namespace
}  // namespace varnok
