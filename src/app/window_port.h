// What the dialog logic needs of a window. The Qt window implements it; the
// logic's tests use a recording fake. All calls happen on the user-interface
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/geometry.h"

namespace varnok {

enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

struct MessageBoxRequest {
  std::string text;     // "\n" breaks lines
  std::string caption;  // the application title unless the box has its own
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  bool aboveAllWindows = false;  // system-modal confirmation boxes
  bool defaultNo = false;        // a question whose safe answer is No
};

struct OpenFileRequest {
  std::string title;
  std::string filterName;
  std::string filterPatterns;  // "*.srec;*.srec3"
  std::string defaultExtension;
  std::string initialFolder;
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Static texts, button captions and edit fields.
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string Text(int id) const = 0;
  virtual void SetEnabled(int id, bool enabled) = 0;

  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsChecked(int id) const = 0;

  // Lists. The device list keeps its entries sorted by text. Selecting an
  // index outside the list leaves it without a selection; no selection
  // reads as -1. None of these raise the user's selection event.
  virtual void ListAppend(int id, const std::string& entry) = 0;
  virtual void ListClear(int id) = 0;
  virtual void ListSelect(int id, int index) = 0;
  virtual int ListSelection(int id) const = 0;
  virtual std::string ListText(int id, int index) const = 0;
  virtual int ListCount(int id) const = 0;

  // Vertical track bars (faders).
  virtual void SetTrackRange(int id, int minimum, int maximum) = 0;
  virtual void SetTrackPosition(int id, int position) = 0;
  virtual int TrackPosition(int id) const = 0;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual MessageAnswer ShowMessage(const MessageBoxRequest& request) = 0;
  virtual std::optional<std::string> ChooseFileToOpen(const OpenFileRequest& request) = 0;
  virtual void ShowAbout() = 0;

  // Drawing straight onto the client area, outside the window's painting.
  virtual PixelRect ControlRect(int id) const = 0;
  virtual void DrawRect(const PixelRect& rect, Rgb outline, Rgb fill) = 0;
  virtual Rgb PixelColour(int x, int y) const = 0;

  virtual void StartTimer() = 0;  // 100 ms, drives OnTimerTick
  virtual void StopTimer() = 0;
  virtual void EndWindow() = 0;  // the close sequence follows
};

}  // namespace varnok
