// Recording fakes of the window, transport and clock for the dialog logic.
#pragma once

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/clock_port.h"
#include "app/control_ids.h"
#include "app/transport_port.h"
#include "app/window_port.h"
#include "net/network_interfaces.h"

namespace varnok::testing {

// Keeps each control's state in maps keyed by control id, which tests read and also write
// directly. A direct write changes what the dialog would read without telling it, like typing that
// no handler has taken yet.
class FakeWindow : public WindowPort {
 public:
  struct List {
    std::vector<std::string> entries;
    int selected = -1;
  };
  struct Drawn {
    PixelRect rect;
    Rgb outline, fill;
  };

  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  std::map<int, bool> checks;
  std::map<int, List> lists;
  std::map<int, int> trackPositions;
  std::map<int, std::pair<int, int>> trackRanges;
  std::string caption;
  std::vector<MessageBoxRequest> messages;
  std::deque<MessageAnswer> answers;    // Yes/No answers, in order; Yes when empty
  std::function<void()> duringMessage;  // runs while a box is "open"
  std::optional<std::string> fileToChoose;
  std::vector<OpenFileRequest> fileRequests;
  std::vector<Drawn> drawn;
  // Keeps repeated writes too, which the texts map cannot show because it holds only the latest
  // one.
  std::vector<std::string> setTextLog;  // "id=text" of every SetText
  bool timerRunning = false;
  bool ended = false;
  int aboutShown = 0;
  PixelRect firmwareBox{20, 490, 490, 630};
  Rgb background{240, 240, 240};

  void SetText(int id, const std::string& text) override {
    texts[id] = text;
    setTextLog.push_back(std::to_string(id) + "=" + text);
  }
  std::string Text(int id) const override {
    auto it = texts.find(id);
    // A control that was never written reads as empty text, and the lookup does not add an entry
    // for it.
    return it == texts.end() ? std::string() : it->second;
  }
  void SetEnabled(int id, bool on) override { enabled[id] = on; }
  bool IsEnabled(int id) const {
    auto it = enabled.find(id);
    // Controls count as enabled until something disables them, whereas an untouched check box
    // reads as unchecked.
    return it == enabled.end() || it->second;
  }
  void SetChecked(int id, bool on) override { checks[id] = on; }
  bool IsChecked(int id) const override {
    auto it = checks.find(id);
    return it != checks.end() && it->second;
  }
  // Only the device list is sorted; the other lists keep the order in which entries were added, so
  // their indexes stay fixed.
  void ListAppend(int id, const std::string& entry) override {
    List& list = lists[id];
    if (id == ctl::kDeviceList) {
      // Sorted insertion keeps the selected entry selected, as a real list does,
      // and, as there, case does not matter and equal texts keep their order.
      auto at = std::upper_bound(list.entries.begin(), list.entries.end(), entry,
                                 [](const std::string& a, const std::string& b) {
                                   return std::lexicographical_compare(
                                       a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                                         // The cast is needed because tolower is undefined for
                                         // negative values, which a plain char can hold for
                                         // non-ASCII text.
                                         return std::tolower(static_cast<unsigned char>(x)) <
                                                std::tolower(static_cast<unsigned char>(y));
                                       });
                                 });
      // Taken before the insertion, which invalidates the iterator.
      const int index = static_cast<int>(at - list.entries.begin());
      list.entries.insert(at, entry);
      // With entry 0 selected, a new entry at 0 moves the selection to 1. The value -1 is below
      // every index, so an empty selection stays empty.
      if (list.selected >= index) ++list.selected;
    } else {
      list.entries.push_back(entry);
    }
  }
  // Assigning a fresh List drops the selection along with the entries.
  void ListClear(int id) override { lists[id] = {}; }
  void ListSelect(int id, int index) override {
    List& list = lists[id];
    // An index outside the list clears the selection rather than keeping the old one; on an empty
    // list this holds for 0 as well.
    list.selected = index >= 0 && index < static_cast<int>(list.entries.size()) ? index : -1;
  }
  int ListSelection(int id) const override {
    auto it = lists.find(id);
    return it == lists.end() ? -1 : it->second.selected;
  }
  std::string ListText(int id, int index) const override {
    // An unknown list or a bad index throws, so a wrong expectation fails the test instead of
    // reading stray memory.
    return lists.at(id).entries.at(static_cast<std::size_t>(index));
  }
  int ListCount(int id) const override {
    auto it = lists.find(id);
    return it == lists.end() ? 0 : static_cast<int>(it->second.entries.size());
  }
  void SetTrackRange(int id, int lo, int hi) override { trackRanges[id] = {lo, hi}; }
  void SetTrackPosition(int id, int position) override { trackPositions[id] = position; }
  // Throws unless a position was set before, so a test must not read a track bar that nobody has
  // placed.
  int TrackPosition(int id) const override { return trackPositions.at(id); }
  void SetCaption(const std::string& text) override { caption = text; }
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override {
    messages.push_back(request);
    if (duringMessage) {
      // Taken out and cleared before it runs, so a message box opened by the action itself does
      // not start it again.
      auto action = std::move(duringMessage);
      duringMessage = nullptr;
      action();
    }
    // A box with only OK returns before the queue is touched, so it never uses up an answer meant
    // for a Yes/No question.
    if (request.buttons == MessageButtons::kOk) return MessageAnswer::kOk;
    if (answers.empty()) return MessageAnswer::kYes;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFileToOpen(const OpenFileRequest& request) override {
    fileRequests.push_back(request);
    // Left unset, this reports that no file was chosen; the request is recorded either way.
    return fileToChoose;
  }
  void ShowAbout() override { ++aboutShown; }
  PixelRect ControlRect(int id) const override {
    return id == ctl::kFirmwareGroup ? firmwareBox : PixelRect{};
  }
  void DrawRect(const PixelRect& rect, Rgb outline, Rgb fill) override {
    drawn.push_back({rect, outline, fill});
  }
  Rgb PixelColour(int, int) const override { return background; }
  void StartTimer() override { timerRunning = true; }
  void StopTimer() override { timerRunning = false; }
  void EndWindow() override { ended = true; }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
};

struct SentDatagram {
  Bytes bytes;
  Ipv4 address = 0;
  std::uint16_t port = 0;
};

// Records sends instead of using a network. The flags are public so that a test can stage a failed
// open or a receiver that has ended.
class FakeTransport : public TransportPort {
 public:
  bool openSucceeds = true;
  bool bound = true;
  bool open = false;
  bool receiverRunning = false;
  int receiverStarts = 0;
  int stops = 0;
  int waits = 0;
  std::vector<SentDatagram> sent;
  std::string broadcastScope;
  std::vector<NetworkInterface> interfaces;      // the machine's, as the Network menu reads them
  std::vector<std::string>* eventLog = nullptr;  // shared with the clock, to see order

  bool OpenEndpoint() override {
    // A failed open leaves both the open flag and the receiver count untouched.
    if (!openSucceeds) return false;
    open = true;
    StartReceiver();
    return true;
  }
  bool IsOpen() const override { return open; }
  bool IsBound() const override { return bound; }
  void Send(ByteView datagram, Ipv4 address, std::uint16_t port) override {
    // Copies the bytes, so the record stays valid after the caller's buffer is gone.
    sent.push_back({Bytes(datagram.begin(), datagram.end()), address, port});
    if (eventLog) eventLog->push_back("send");
  }
  std::string BroadcastScope() const override { return broadcastScope; }
  std::vector<NetworkInterface> LocalInterfaces() const override { return interfaces; }
  bool ReceiverRunning() const override { return receiverRunning; }
  void StartReceiver() override {
    ++receiverStarts;
    receiverRunning = true;
  }
  void SendStop() override {
    // A stop on a closed endpoint is not counted.
    if (open) ++stops;
  }
  void WaitForReceiver() override {
    ++waits;
    // Returns at once, since there is no thread to wait for; the receiver simply counts as ended.
    receiverRunning = false;
  }
  void CloseEndpoint() override { open = false; }
};

// Time passes only through Advance, which runs the timers that fall due,
// in due order (in the order they were set when due together).
class FakeClock : public ClockPort {
 public:
  std::vector<int> delays;  // of every After, in order
  std::vector<std::string>* eventLog = nullptr;
  // The calendar time stays fixed unless a test changes it. Advance moves only elapsedMs, which
  // Monotonic reports.
  LocalDateTime now{2017, 3, 20, 15, 21, 42, 1};
  long long elapsedMs = 0;

  void After(int ms, std::function<void()> callback) override {
    delays.push_back(ms);
    if (eventLog) eventLog->push_back("after " + std::to_string(ms));
    // Stores the absolute due time, so later calls to Advance need not adjust waiting timers.
    timers_.push_back({elapsedMs + ms, nextOrder_++, std::move(callback)});
  }
  LocalDateTime Now() const override { return now; }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsedMs));
  }

  void Advance(int ms) {
    const long long until = elapsedMs + ms;
    for (;;) {
      auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      // A timer due exactly at the end of the step still runs: after Advance(199) and Advance(1),
      // a 200 ms timer has fired.
      if (due == timers_.end() || due->due > until) break;
      // Set to the due time before the callback runs, so a timer set inside it counts from there.
      // One Advance(400) thus runs a 200 ms timer and the 200 ms timer that it sets.
      elapsedMs = due->due;
      // Moved out and erased before the call, because the callback may call After, which can
      // reallocate timers_ and invalidate the iterator.
      std::function<void()> callback = std::move(due->callback);
      timers_.erase(due);
      callback();
    }
    // Covers the time left after the last due timer, or the whole step when none was due.
    elapsedMs = until;
  }
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    long long due;
    // Rises with each After and breaks ties between timers due at the same millisecond.
    long long order;
    std::function<void()> callback;
  };
  std::vector<Timer> timers_;
  long long nextOrder_ = 0;
};

}  // namespace varnok::testing
