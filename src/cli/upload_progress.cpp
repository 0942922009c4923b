/*
 * Shows upload progress on standard error in one of two ways: a block of lines redrawn in place on
 * a terminal, or a plain line for each further tenth elsewhere. Step serves the plain form and
 * Redraw the terminal form, each returning early in the other's mode, while Ended prints a result
 * line in both. drawnLines_ remembers how many lines the next erase has to climb over.
 */
#include "cli/upload_progress.h"

#include <cstdio>

#include "cli/terminal_output.h"
#include "common/text_format.h"

namespace varnok::cli {

using namespace varnok::rig;
namespace {

const char* StateText(const NodeUpload& upload) {
  // Tested before the state, so a stopping upload says so whatever phase it is in.
  if (upload.stopping()) return "stopping";
  switch (upload.state()) {
    case UploadState::kWaitBootloader:
      return "waiting for bootloader";
    case UploadState::kProgramming:
      return "programming";
    case UploadState::kStarting:
      return "starting program";
    case UploadState::kIdle:
      break;
  }
  return "idle";
}

// Rounds down, and gives 0 while the total is not positive. The product is 64-bit because 100
// times anything past 21474836 bytes overflows 32 bits.
int PercentOf(const NodeUpload& upload) {
  const std::int64_t total = upload.BytesTotal();
  if (total <= 0) return 0;
  return static_cast<int>(std::int64_t{upload.BytesDone()} * 100 / total);
}

}  // namespace

std::string UploadLine(const NodeUpload& upload) {
  const char* state = upload.Finished() ? ResultName(*upload.result()) : StateText(upload);
  return Format("%-22s %8d / %d bytes %3d %%", state, upload.BytesDone(), upload.BytesTotal(),
                PercentOf(upload));
}

UploadProgress::UploadProgress(bool quiet, bool terminal) : quiet_(quiet), terminal_(terminal) {}

void UploadProgress::Step(const std::string& name, const NodeUpload& upload) {
  if (quiet_ || terminal_) return;
  // A new entry starts at 0, so nothing is printed below 10 %. A jump from 9 % to 35 % prints one
  // line, for tenth 3.
  const int tenths = PercentOf(upload) / 10;
  int& shown = tenthsShown_[&upload];
  if (tenths <= shown) return;
  shown = tenths;
  std::fprintf(stderr, "%s  %s\n", name.c_str(), UploadLine(upload).c_str());
}

void UploadProgress::Redraw(const std::vector<std::pair<std::string, const NodeUpload*>>& running) {
  if (quiet_ || !terminal_) return;
  // One write for the whole block, so a slow terminal costs one call.
  std::string block = drawnLines_ > 0 ? Format("\033[%dA\r\033[J", drawnLines_) : "";
  for (const auto& [name, upload] : running) {
    block += Format("%s  %s\n", name.c_str(), UploadLine(*upload).c_str());
  }
  drawnLines_ = static_cast<int>(running.size());
  WriteToTerminal(block);
}

void UploadProgress::Ended(const std::string& name, const NodeUpload& upload) {
  if (quiet_) return;
  // Erasing also resets drawnLines_, so the next Redraw starts below this result line instead of
  // wiping it.
  EraseDrawn();
  std::fprintf(stderr, "%s  %s  %.1f s\n", name.c_str(), UploadLine(upload).c_str(),
               upload.Seconds());
  // The key is an address, which a later upload could reuse and so inherit the old tenth.
  tenthsShown_.erase(&upload);
}

void UploadProgress::Stopping() {
  Diagnostic(
      "interrupted: no new node starts, running uploads stop after their current block "
      "(Ctrl-C again to stop at once)");
}

void UploadProgress::EraseDrawn() {
  if (drawnLines_ > 0) std::fprintf(stderr, "\033[%dA\r\033[J", drawnLines_);
  drawnLines_ = 0;
}

}  // namespace varnok::cli
