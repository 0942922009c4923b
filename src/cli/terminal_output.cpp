/*
 * Formats node data for standard output and handles what goes to the terminal. The tables are laid
 * out by TextTable, while the one-node listing builds its own lines. Progress remembers the latest
 * text and limits how often it is drawn, leaving the final state to Finish. The descriptor and
 * flush functions frame a whole run: one is called before anything is opened, the other after the
 * command has printed.
 */
#include "cli/terminal_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/text_table.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/node_settings.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

std::string OrDash(const std::optional<std::string>& text) { return text.value_or("-"); }

}  // namespace

std::string NodeTable(const std::vector<const NodeRecord*>& nodes,
                      const std::vector<std::string>& clashes) {
  std::vector<std::vector<std::string>> rows = {
      {"MAC", "IP", "NETMASK", "PORT", "UNIVERSE", "VERSION", "NAME", "RDM UID", "OUTPUTS"}};
  // The column appears in the heading and in the rows under the same condition, so both keep the
  // same length. A node beyond the end of the list gets a blank cell.
  if (!clashes.empty()) rows.front().push_back("CLASH");
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const NodeRecord* node = nodes[n];
    rows.push_back({
        MacText(node->mac),
        FormatIpv4(node->address),
        OrDash(NodeValueText(*node, Setting::kNetmask)),
        OrDash(NodeValueText(*node, Setting::kArtNetPort)),
        OrDash(NodeValueText(*node, Setting::kUniverse)),
        node->poll ? VersionText(node->poll->versionHigh, node->poll->versionLow) : "-",
        node->poll ? DisplayTextFromLatin1(node->poll->longName) : "-",
        node->rdmUid ? UidText(*node->rdmUid) : "-",
        OrDash(NodeValueText(*node, Setting::kOutputs)),
    });
    if (!clashes.empty()) rows.back().push_back(n < clashes.size() ? clashes[n] : "");
  }
  return TextTable(rows);
}

std::string NodeListing(const NodeRecord& node) {
  std::string text;
  const auto line = [&](const char* name, const std::string& value) {
    text += Format("%-15s %s\n", name, value.c_str());
  };
  line("mac", MacText(node.mac));
  for (const Setting setting :
       {Setting::kAddress, Setting::kNetmask, Setting::kBroadcast, Setting::kServer,
        Setting::kGateway, Setting::kArtNetPort, Setting::kUniverse, Setting::kOutputs}) {
    line(SettingName(setting), OrDash(NodeValueText(node, setting)));
  }
  line("version", node.poll ? VersionText(node.poll->versionHigh, node.poll->versionLow) : "-");
  line("name", node.poll ? DisplayTextFromLatin1(node.poll->longName) : "-");
  line("rdm_uid", node.rdmUid ? UidText(*node.rdmUid) : "-");
  line("flash_flags", node.settings ? Format("0x%02X", node.settings->flashFlags) : "-");
  if (node.autoPatch) {
    const AutoPatchReply& a = *node.autoPatch;
    line("firmware", VersionText(a.firmwareMajor, a.firmwareMinor));
    line("autopatch", AutoPatchText(a.settings));
  }
  // One line for each entry, so the label can repeat; a node that answered everything has none.
  for (const std::string& missing : node.unanswered) line("no answer", missing);
  return text;
}

std::string BeforeAndAfterTable(const std::vector<ChangedField>& fields, int fieldWidth) {
  std::vector<std::vector<std::string>> rows = {{"field", "before", "after", ""}};
  for (const ChangedField& f : fields) rows.push_back({f.field, f.before, f.after, f.verdict});
  TableLayout layout;
  // A negative width is raised to 0 before the cast, since -1 as std::size_t would ask for an
  // enormous column. These are minimums: a longer field name or value still widens its column.
  layout.minimums = {static_cast<std::size_t>(std::max(fieldWidth, 0)), 20, 20};
  layout.gap = " ";
  layout.indent = "  ";
  return TextTable(rows, layout);
}

Progress::Progress(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1) {}

namespace {

// Back to the start of the line, the line cleared, then `text`. Built piece
// by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "literal" + string.
std::string ClearedLine(const std::string& text) {
  std::string line = "\r\033[K";
  line += text;
  return line;
}

}  // namespace

void Progress::Update(const std::string& text) {
  if (quiet_ || text == last_) return;
  // Remembered before the limit is checked, so that Finish can write a text that was never drawn.
  // With updates at 0, 40 and 100 ms, the first and third are drawn and the second is only kept.
  last_ = text;
  // A terminal that is slow to draw must not hold up the loop: at most ten
  // redraws a second, each one write.
  const auto now = std::chrono::steady_clock::now();
  if (!terminal_ || now < nextDraw_) return;
  nextDraw_ = now + std::chrono::milliseconds(100);
  WriteToTerminal(ClearedLine(text));
}

void Progress::Finish() {
  if (quiet_ || last_.empty()) return;
  if (terminal_) {
    WriteToTerminal(ClearedLine(last_) + "\n");
  } else {
    std::fprintf(stderr, "%s\n", last_.c_str());
  }
  // Makes a second Finish do nothing, and lets a later Update show the same text again.
  last_.clear();
}

void WriteToTerminal(const std::string& text) {
  // One write; a terminal that has gone away is no reason to stop.
  if (::write(STDERR_FILENO, text.data(), text.size()) < 0) return;
}

void Diagnostic(const std::string& text) { std::fprintf(stderr, "varnok-cli: %s\n", text.c_str()); }

// Has to run before the program opens a pipe or socket, which would otherwise take the free
// number; main calls it first.
void HoldClosedStandardDescriptors() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    // EBADF is what tells a closed number; an open descriptor is left as it is.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, which is this one: read-only, so
    // every write fails.
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

bool FlushStandardOutput(std::string* error) {
  // Cleared so that a stale value is not reported as the reason, and copied right after fflush
  // because later calls may change it.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  // The stream's error flag also catches an earlier write that failed although this flush had
  // nothing left to lose. errno may then be 0, and the general text below is used.
  if (flushed && !std::ferror(stdout)) return true;
  *error = flushError != 0 ? std::strerror(flushError) : "a write failed";
  return false;
}

}  // namespace varnok::cli
