// What the tool writes for people: the node table and the one-node listing
// for standard output, progress and diagnostics for standard error.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "rig/zoridu/node_record.h"

namespace varnok::cli {

// Sorted as given: MAC, IP, netmask, Art-Net port, universe, version, name,
// RDM UID, outputs; "-" where the node did not answer. Names are read as
// Latin-1, with control characters as spaces, as in the JSON and the window.
// With `clashes` (one text per node, empty for none) a CLASH column is added.
std::string NodeTable(const std::vector<const rig::NodeRecord*>& nodes,
                      const std::vector<std::string>& clashes = {});

// One line per field, AutoPatch included when read.
std::string NodeListing(const rig::NodeRecord& node);

// One line of a before-and-after table: a field as it was, as it is now,
// and what that means ("ok", "DIFFERS (asked ...)").
struct ChangedField {
  std::string field, before, after, verdict;
};
// A heading line, then a line a field; the field column `fieldWidth` wide,
// the values 20.
std::string BeforeAndAfterTable(const std::vector<ChangedField>& fields, int fieldWidth);

// Progress on standard error: rewritten in place on a terminal, otherwise
// only the last state is written, once, at Finish. Nothing with --quiet.
class Progress {
 public:
  explicit Progress(bool quiet);
  void Update(const std::string& text);
  void Finish();

 private:
  bool quiet_;
  bool terminal_;
  std::string last_;
  std::chrono::steady_clock::time_point nextDraw_{};
};

// `text` to standard error in one write.
void WriteToTerminal(const std::string& text);

// "varnok-cli: text" on standard error.
void Diagnostic(const std::string& text);

// A standard output or error closed when the program starts gets a
// descriptor that fails every write, so that no socket takes its number and
// a write there is seen to fail.
void HoldClosedStandardDescriptors();

// Flushes standard output; false, with the reason, when anything written
// there was lost (a full disk, a closed descriptor, a reader gone).
bool FlushStandardOutput(std::string* error);

}  // namespace varnok::cli
