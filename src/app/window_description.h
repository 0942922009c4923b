// The settings window as data: every control with its kind, text, place in
// dialog units, visibility and accessible name, in window order (which is
// also the Tab order among the controls that take the focus). The Qt layer
// builds the widgets from this table; tests check the window against it.
#pragma once

#include <string>
#include <vector>

#include "common/version.h"

namespace varnok {

enum class ControlKind {
  kDefaultButton,
  kButton,
  kEdit,
  kLabelLeft,
  kLabelRight,
  kLabelCentre,
  kGroupBox,
  kDropList,        // drop-down list with an edit part, not sorted
  kSortedDropList,  // the same, kept sorted by entry text
  kCheckBox,
  kTrackBar,    // vertical, range and position set by the logic
  kSpinButton,  // up/down arrows, no companion field
};

struct ControlSpec {
  int id;  // ctl::kStatic for labels no handler addresses
  ControlKind kind;
  std::string text;
  int x, y, width, height;  // dialog units from the client area's top left
  bool hidden;
  std::string accessibleName;         // what screen readers announce
  std::string accessibleDescription;  // role of a status line, empty otherwise
};

inline constexpr int kDialogWidthDu = 432;
inline constexpr int kDialogHeightDu = 374;
inline constexpr const char* kWindowCaption = "Pellion Zoridu Settings - V" VARNOK_VERSION;
inline constexpr const char* kApplicationTitle = "Varnok";

const std::vector<ControlSpec>& DialogControls();
const ControlSpec* FindControl(int id);

// Entries of the mode lists 1020 and 1022 and of the speed list 1021.
const std::vector<std::string>& ModeListEntries();
const std::vector<std::string>& SpeedListEntries();

}  // namespace varnok
