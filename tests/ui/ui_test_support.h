// Shared by the window tests: one QApplication for the whole binary, a
// DialogEvents that records what the window reports, and key presses.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "app/dialog_events.h"

namespace varnok::test {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// Base of the window fixtures: the application exists before any widget.
class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() { TestApplication(); }
};

// Each event as a short line, e.g. "click 1", "spin 1044 -1".
class RecordingEvents final : public DialogEvents {
 public:
  std::vector<std::string> events;

  void OnClick(int id) override { Add("click " + std::to_string(id)); }
  void OnUserEdit(int id) override { Add("edit " + std::to_string(id)); }
  void OnUserSelect(int id) override { Add("select " + std::to_string(id)); }
  void OnFaderMoved(int id) override { Add("fader " + std::to_string(id)); }
  void OnSpinStep(int id, int direction) override {
    Add("spin " + std::to_string(id) + (direction > 0 ? " +1" : " -1"));
  }
  void OnMenuCommand(int command) override { Add("menu " + std::to_string(command)); }
  void OnTimerTick() override { Add("tick"); }

 private:
  void Add(std::string line) { events.push_back(std::move(line)); }
};

// Delivers a key press to `target` the way the window system does: an
// ignored press travels up to the parents.
inline void PressKey(QWidget* target, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

}  // namespace varnok::test
