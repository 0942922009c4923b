// Events the window hands to the dialog logic, all on the user-interface
// thread. The Qt window calls these; tests call them directly.
#pragma once

namespace varnok {

class DialogEvents {
 public:
  virtual ~DialogEvents() = default;

  // A click of a push button, Exit (1) included. Escape, the close box and
  // the system menu's Close arrive as a click of the hidden button 2.
  virtual void OnClick(int id) = 0;
  // The user changed the text of an edit field (not the program).
  virtual void OnUserEdit(int id) = 0;
  // The user picked an entry of a list (not the program).
  virtual void OnUserSelect(int listId) = 0;
  // A fader's position changed (any vertical-scroll notification).
  virtual void OnFaderMoved(int id) = 0;
  // A spin button stepped: +1 for the upper arrow, -1 for the lower one.
  virtual void OnSpinStep(int id, int direction) = 0;
  // Menu and system-menu commands ("Open Firmware File", the about item).
  virtual void OnMenuCommand(int command) = 0;
  virtual void OnTimerTick() = 0;
};

}  // namespace varnok
