// The settings window (dialog 102) in Qt Widgets: every control of the window
// description at its place in dialog units, the menu bar, the keyboard and
// closing rules, and the WindowPort operations the dialog logic uses. User
// actions go to DialogEvents; programmatic changes raise no events.
#pragma once

#include <QDialog>
#include <map>
#include <set>
#include <vector>

#include "app/dialog_events.h"
#include "app/window_port.h"
#include "ui/dialog_units.h"

class QAction;
class QComboBox;
class QLabel;
class QMenuBar;
class QTimer;

namespace varnok {

struct ControlSpec;
class ClientArea;

class QtSettingsWindow final : public QDialog, public WindowPort {
  Q_OBJECT

 public:
  explicit QtSettingsWindow(DialogEvents& events, QWidget* parent = nullptr);
  ~QtSettingsWindow() override;

  // WindowPort.
  void SetText(int id, const std::string& text) override;
  std::string Text(int id) const override;
  void SetEnabled(int id, bool enabled) override;
  void SetChecked(int id, bool checked) override;
  bool IsChecked(int id) const override;
  void ListAppend(int id, const std::string& entry) override;
  void ListClear(int id) override;
  void ListSelect(int id, int index) override;
  int ListSelection(int id) const override;
  std::string ListText(int id, int index) const override;
  int ListCount(int id) const override;
  void SetTrackRange(int id, int minimum, int maximum) override;
  void SetTrackPosition(int id, int position) override;
  int TrackPosition(int id) const override;
  void SetCaption(const std::string& caption) override;
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override;
  std::optional<std::string> ChooseFileToOpen(const OpenFileRequest& request) override;
  void ShowAbout() override;
  PixelRect ControlRect(int id) const override;
  void DrawRect(const PixelRect& rect, Rgb outline, Rgb fill) override;
  Rgb PixelColour(int x, int y) const override;
  void StartTimer() override;
  void StopTimer() override;
  void EndWindow() override;

  // The widget of a control, nullptr for an unknown number.
  QWidget* Control(int id) const;
  // One widget per row of DialogControls(), in the same order.
  const std::vector<QWidget*>& ControlWidgets() const { return widgets_; }
  // The area below the menu bar that holds the controls.
  QWidget* Client() const;
  QMenuBar* MenuBar() const { return menuBar_; }
  const DialogUnits& Units() const { return units_; }

  // Escape and the close box: a click of the hidden button 2. The logic ends
  // the window through EndWindow().
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenuBar();
  void BuildControls();
  QWidget* BuildControl(const ControlSpec& spec);
  QWidget* BuildButton(const ControlSpec& spec);
  QWidget* BuildEdit(int id);
  QWidget* BuildLabel(const ControlSpec& spec);
  QWidget* BuildGroupBox(const ControlSpec& spec);
  QWidget* BuildList(const ControlSpec& spec, QRect& place);  // sets the closed height
  QWidget* BuildTrackBar(int id);
  QWidget* BuildSpinButton(int id);
  void ApplyTabOrder();
  bool HandleEnter(QObject* watched);

  template <typename Widget>
  Widget* As(int id) const;

  DialogEvents& events_;
  DialogUnits units_;
  QMenuBar* menuBar_ = nullptr;
  ClientArea* client_ = nullptr;
  QTimer* timer_ = nullptr;
  std::vector<QWidget*> widgets_;
  std::map<int, QWidget*> byId_;
  std::set<int> sortedLists_;  // lists that keep their entries sorted by text
};

}  // namespace varnok
