/*
 * Holds the table the window's widgets are made from. Small helpers each turn one kind of control
 * into a ControlSpec and fill in what that kind keeps constant; BuildControls lists the results in
 * window order. DialogControls builds that list on first use and keeps it, and FindControl
 * searches it by id. The entries of the mode and speed lists stand apart, because a ControlSpec
 * has no place for list contents.
 */
#include "app/window_description.h"

#include "app/control_ids.h"

namespace varnok {
namespace {

using K = ControlKind;
// Shared by the fixed labels and by two of the group boxes, so it identifies no single control.
constexpr int kS = ctl::kStatic;

// Buttons, check boxes and group boxes are announced by their text.
ControlSpec Button(int id, const char* text, int x, int y, int w, int h, bool hidden = false) {
  // The braces fill ControlSpec by position. The last two strings are the accessible name and
  // description; swapping them would still compile, and screen readers would announce the wrong
  // one.
  return {id, K::kButton, text, x, y, w, h, hidden, text, ""};
}
ControlSpec CheckBox(int id, const char* text, int x, int y, int w, int h) {
  return {id, K::kCheckBox, text, x, y, w, h, false, text, ""};
}
ControlSpec GroupBox(int id, const char* text, int x, int y, int w, int h) {
  return {id, K::kGroupBox, text, x, y, w, h, false, text, ""};
}
// Edit fields are announced by the label beside them.
ControlSpec Edit(int id, const char* name, int x, int y, int w, int h) {
  // The text stays empty because the name is only announced, not shown. It is passed in rather
  // than taken from a neighbouring row: the edit for the board's address stands several rows
  // before its label.
  return {id, K::kEdit, "", x, y, w, h, false, name, ""};
}
// A fixed label: its text is its name.
ControlSpec Label(const char* text, int x, int y, int w, int h) {
  // Gives the shared id, so a label that handlers must address, such as the threshold label, is
  // written out in full in the table instead.
  return {kS, K::kLabelLeft, text, x, y, w, h, false, text, ""};
}
// A line the program writes: named by what it shows, described by its role.
ControlSpec Line(int id, ControlKind kind, const char* text, int x, int y, int w, int h,
                 const char* role) {
  // Most of these lines start blank, which leaves the accessible name blank too; until text is
  // written, the role in the description is all that tells one from another.
  return {id, kind, text, x, y, w, h, false, text, role};
}
ControlSpec List(int id, ControlKind kind, const char* name, int x, int y, int w, int h) {
  // The height takes in the opened list, not just the closed field: Mode 1 starts at y 90 with
  // height 140, so it would reach y 230, across Mode 2 at y 124.
  return {id, kind, "", x, y, w, h, false, name, ""};
}
ControlSpec Fader(int id, const char* name, int x) {
  // Faders share one row from y 200 to 320. At 15 units wide they stand edge to edge when x grows
  // by 15: the first starts at 300, and the eighth, at 405, ends at 420, level with the right edge
  // of the AutoPatch box.
  return {id, K::kTrackBar, "", x, 200, 15, 120, false, name, ""};
}
ControlSpec Spinner(int id, const char* name, int y) {
  // The arrows have no field of their own. Their number appears in a separate right-aligned line
  // that ends at x 275, five units to the left.
  return {id, K::kSpinButton, "", 280, y, 13, 14, false, name, ""};
}

// Row order is behaviour, not just layout: moving a row changes the Tab order. Hidden controls
// keep their rows, so they can still be found by id; Annulla would overlap Exit if it were shown.
// Exit is written out because Button gives the plain button kind, not the default one. New rows
// have to fit the 432 by 374 client area; the dump line, the lowest, already ends at y 370.
std::vector<ControlSpec> BuildControls() {
  return {
      {ctl::kExit, K::kDefaultButton, "Exit", 355, 15, 60, 14, false, "Exit", ""},
      Button(ctl::kAnnulla, "Annulla", 360, 10, 50, 14, true),
      Button(ctl::kDiscover, "Discover", 10, 15, 45, 14),
      Edit(ctl::kBoardIp, "Board's IP Address", 100, 75, 60, 14),
      Line(ctl::kStatusLine, K::kLabelLeft, "", 10, 325, 415, 8, "Status line"),
      Edit(ctl::kServerIp, "Server's IP Address", 105, 150, 60, 14),
      Label("Server's IP Address", 25, 155, 62, 8),
      Button(ctl::kUpdateServer, "Update", 185, 150, 50, 14),
      Label("Gateway's IP Address", 25, 170, 70, 8),
      Edit(ctl::kGatewayIp, "Gateway's IP Address", 105, 166, 60, 14),
      Button(ctl::kUpdateGateway, "Update", 185, 165, 50, 14),
      Label("Board's IP Address", 25, 81, 60, 8),
      Line(ctl::kMacLine, K::kLabelLeft, "", 10, 40, 230, 10, "MAC line"),
      Button(ctl::kSetBoardIp, "Set Board's IP", 165, 75, 70, 14),
      Edit(ctl::kBroadcastIp, "Board's Broadcast IP", 105, 135, 60, 14),
      Label("Board's Broadcast IP", 25, 140, 70, 8),
      Button(ctl::kUpdateBroadcast, "Update", 185, 135, 50, 14),
      Edit(ctl::kNetmask, "Board's NetMask", 105, 120, 60, 14),
      Label("Board's NetMask", 25, 126, 70, 8),
      Button(ctl::kUpdateNetmask, "Update", 185, 120, 50, 14),
      List(ctl::kDeviceList, K::kSortedDropList, "Device list", 65, 15, 180, 225),
      Line(ctl::kVersionLine, K::kLabelLeft, "", 10, 50, 230, 8, "Art-Net version line"),
      Button(ctl::kUseTmpPort, "Use this Port / IP and Refresh", 25, 95, 135, 14),
      Line(ctl::kClockLine, K::kLabelLeft, "", 260, 50, 90, 8, "Clock line"),
      Button(ctl::kSetClock, "Set Clock", 355, 45, 60, 14, true),
      GroupBox(kS, "Ethernet Settings", 10, 60, 235, 180),
      Line(ctl::kRdmUidLine, K::kLabelLeft, "", 260, 35, 110, 8, "RDM UID line"),
      GroupBox(kS, "AutoPatch", 255, 60, 165, 135),
      Button(ctl::kGetAutoPatch, "Get AutoPatch Settings", 265, 150, 85, 14),
      Button(ctl::kSetAutoPatch, "Set / Start AutoPatch", 265, 170, 85, 14),
      Fader(ctl::kFaders[0], "Fader 1", 300),
      Fader(ctl::kFaders[1], "Fader 2", 315),
      Fader(ctl::kFaders[2], "Fader 3", 330),
      Fader(ctl::kFaders[3], "Fader 4", 345),
      Fader(ctl::kFaders[4], "Fader 5", 360),
      Fader(ctl::kFaders[5], "Fader 6", 375),
      Fader(ctl::kFaders[6], "Fader 7", 390),
      Fader(ctl::kFaders[7], "Fader 8", 405),
      Label("ArtNet Port Number", 25, 185, 62, 8),
      Edit(ctl::kArtNetPort, "ArtNet Port Number", 105, 180, 60, 14),
      Button(ctl::kUpdateArtNetPort, "Update", 185, 180, 50, 14),
      Button(ctl::kRefresh, "Refresh", 260, 15, 50, 14),
      Spinner(ctl::kSubUniSpin, "Sub/Uni", 205),
      Spinner(ctl::kUnivMsbSpin, "Univ MSB", 235),
      Label("Sub/Uni", 250, 200, 28, 8),
      Line(ctl::kSubUniValue, K::kLabelRight, "0", 255, 210, 20, 8, "Sub/Uni value"),
      Label("Univ MSB", 250, 225, 33, 8),
      Line(ctl::kUnivMsbValue, K::kLabelRight, "0", 250, 235, 25, 8, "Univ MSB value"),
      List(ctl::kMode1List, K::kDropList, "Mode 1", 265, 90, 75, 140),
      List(ctl::kSpeedList, K::kDropList, "Speed", 360, 90, 40, 140),
      Edit(ctl::kBufferSteps, "Buffer Steps", 265, 110, 25, 14),
      CheckBox(ctl::kGamma, "Gamma", 360, 116, 40, 10),
      List(ctl::kMode2List, K::kDropList, "Mode 2", 265, 124, 75, 140),
      CheckBox(ctl::kPostMbi, "Post MBI", 360, 125, 45, 10),
      Edit(ctl::kLowThreshold, "S_BASSA", 361, 167, 20, 14),
      Edit(ctl::kHighThreshold, "S_ALTA", 391, 167, 20, 14),
      {ctl::kThresholdLabel, K::kLabelLeft, "S_BASSA S_ALTA", 355, 155, 65, 8, false,
       "S_BASSA S_ALTA", ""},
      Button(ctl::kUploadFirmware, "Upload Firmware", 70, 291, 115, 14),
      Line(ctl::kFirmwareVersionLine, K::kLabelLeft, "", 265, 75, 50, 8, "Firmware version line"),
      GroupBox(ctl::kFirmwareGroup, "Firmware Update", 10, 245, 235, 70),
      Line(ctl::kBootloaderLine, K::kLabelCentre, "", 15, 275, 220, 8, "Bootloader line"),
      Button(ctl::kDmxTest, "DMX Test", 250, 255, 45, 14),
      Button(ctl::kDmxStop, "Stop", 250, 270, 45, 14),
      Edit(ctl::kTmpPort, "Tmp Port", 195, 95, 40, 14),
      Label("Tmp Port", 165, 100, 30, 8),
      Button(ctl::kTestPacket, "Test Packet", 250, 285, 45, 14),
      Line(ctl::kDumpLine, K::kLabelLeft, "", 10, 340, 415, 30, "Dump line"),
      Edit(ctl::kArtNetUniverse, "ArtNet Universe", 105, 195, 60, 14),
      Label("ArtNet Universe", 25, 200, 65, 8),
      Button(ctl::kUpdateUniverse, "Update", 185, 195, 50, 14),
      Button(ctl::kTestBootloader, "Test Bootloader", 10, 300, 55, 14, true),
      Label("Buffer Steps", 295, 110, 40, 8),
      CheckBox(ctl::kOut1, "Out 1", 20, 220, 33, 10),
      CheckBox(ctl::kOut2, "Out 2", 55, 220, 33, 10),
      CheckBox(ctl::kOut3, "Out 3", 90, 220, 33, 10),
      CheckBox(ctl::kOut4, "Out 4", 125, 220, 33, 10),
      Button(ctl::kSetOutputs, "Set", 205, 218, 30, 14),
      Line(ctl::kOutputsLine, K::kLabelCentre, "", 160, 220, 40, 8, "Outputs line"),
  };
}

}  // namespace

const std::vector<ControlSpec>& DialogControls() {
  // Built once, on the first call, and never changed afterwards, so references and pointers into
  // it stay valid while the program runs.
  static const std::vector<ControlSpec> controls = BuildControls();
  return controls;
}

// Searches from the top and returns the first match, or null for an id the table lacks, so callers
// must check. The pointer leads into the shared table and is not the caller's to delete.
const ControlSpec* FindControl(int id) {
  if (id == ctl::kStatic) return nullptr;  // many labels share it
  for (const ControlSpec& control : DialogControls()) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

const std::vector<std::string>& ModeListEntries() {
  // Each entry stands at the index its text begins with: "3 - RX HW--> TX" is at index 3.
  // Inserting or reordering entries would break that match. Both mode lists are of the unsorted
  // kind, which keeps this order on screen.
  static const std::vector<std::string> entries = {"0 - RDM", "1 - AutoAddressing",
                                                   "2 - FvwPkt - Invalid", "3 - RX HW--> TX",
                                                   "4 - RX SW--> TX"};
  return entries;
}

const std::vector<std::string>& SpeedListEntries() {
  // Index 0 is 250K and index 1 is 500K.
  static const std::vector<std::string> entries = {"250K", "500K"};
  return entries;
}

}  // namespace varnok
