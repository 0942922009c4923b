#include "ui/qt_settings_window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>

#include "app/control_ids.h"
#include "app/window_description.h"
#include "firmware/upload_machine.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/client_area.h"
#include "ui/label_text.h"
#include "ui/spin_arrows.h"

namespace varnok {
namespace {

// A static text taller than this many dialog units holds more than one line
// and wraps.
constexpr int kOneLineHeightDu = 10;

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool IsEnterKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::kDefaultButton:
    case ControlKind::kButton:
    case ControlKind::kEdit:
    case ControlKind::kDropList:
    case ControlKind::kSortedDropList:
    case ControlKind::kCheckBox:
    case ControlKind::kTrackBar:
      return true;
    default:
      return false;
  }
}

Qt::Alignment LabelAlignment(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabelRight:
      return Qt::AlignRight | Qt::AlignTop;
    case ControlKind::kLabelCentre:
      return Qt::AlignHCenter | Qt::AlignTop;
    default:
      return Qt::AlignLeft | Qt::AlignTop;
  }
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// "SREC Files *.srec, *.srec3" and "*.srec;*.srec3" become the Qt filter
// "SREC Files *.srec, *.srec3 (*.srec *.srec3)".
QString FileFilter(const OpenFileRequest& request) {
  QString patterns = Q(request.filterPatterns);
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  if (patterns.trimmed().isEmpty()) return Q(request.filterName);
  return Q(request.filterName) + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
}

// Where a new entry goes in a list kept sorted by text: after every entry
// that does not sort after it, so equal texts keep their arrival order.
// A binary search: a thousand nodes answering one Discover would otherwise
// cost half a million comparisons on the user-interface thread.
int SortedInsertIndex(const QComboBox& list, const QString& entry) {
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (QString::compare(list.itemText(middle), entry, Qt::CaseInsensitive) > 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

}  // namespace

QtSettingsWindow::QtSettingsWindow(DialogEvents& events, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      events_(events),
      units_(DialogUnits::ForFont(DialogFont())) {
  setFont(DialogFont());
  units_ = DialogUnits::ForFont(font());  // as the widgets resolve it
  setWindowTitle(kWindowCaption);
  setWindowIcon(VarnokIcon());

  BuildMenuBar();
  const QSize clientSize(units_.ToPixelsX(kDialogWidthDu), units_.ToPixelsY(kDialogHeightDu));
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, clientSize.width(), menuHeight);
  client_ = new ClientArea(this, clientSize);
  client_->move(0, menuHeight);
  setFixedSize(clientSize.width(), menuHeight + clientSize.height());

  BuildControls();
  ApplyTabOrder();

  timer_ = new QTimer(this);
  timer_->setInterval(kUploadTick);
  connect(timer_, &QTimer::timeout, this, [this] { events_.OnTimerTick(); });
}

QtSettingsWindow::~QtSettingsWindow() = default;

void QtSettingsWindow::BuildMenuBar() {
  menuBar_ = new QMenuBar(this);
  menuBar_->setNativeMenuBar(false);  // keep it in the window, above the client area
  QMenu* file = menuBar_->addMenu(QStringLiteral("File"));
  QAction* open = file->addAction(QStringLiteral("Open Firmware File"));
  connect(open, &QAction::triggered, this,
          [this] { events_.OnMenuCommand(ctl::kMenuOpenFirmware); });
  // Window managers keep their system menus to themselves, so the about item
  // lives in a menu of its own.
  QMenu* help = menuBar_->addMenu(QStringLiteral("?"));
  QAction* about = help->addAction(QStringLiteral("Infor&mazioni su Varnok..."));
  connect(about, &QAction::triggered, this, [this] { events_.OnMenuCommand(ctl::kSysAbout); });
}

void QtSettingsWindow::BuildControls() {
  std::vector<QGroupBox*> groups;
  for (const ControlSpec& spec : DialogControls()) {
    QWidget* widget = BuildControl(spec);
    if (!spec.accessibleName.empty() && spec.accessibleName != spec.text) {
      widget->setAccessibleName(Q(spec.accessibleName));
    }
    if (!spec.accessibleDescription.empty()) {
      widget->setAccessibleDescription(Q(spec.accessibleDescription));
    }
    if (spec.hidden) widget->hide();
    widgets_.push_back(widget);
    if (spec.id != ctl::kStatic) byId_[spec.id] = widget;
    if (auto* group = qobject_cast<QGroupBox*>(widget)) groups.push_back(group);
  }
  // Group boxes only frame their neighbours: keep them under the controls.
  for (QGroupBox* group : groups) group->lower();
}

QWidget* QtSettingsWindow::BuildControl(const ControlSpec& spec) {
  QRect place = units_.ToPixels(spec.x, spec.y, spec.width, spec.height);
  QWidget* widget = nullptr;
  switch (spec.kind) {
    case ControlKind::kDefaultButton:
    case ControlKind::kButton:
      widget = BuildButton(spec);
      break;
    case ControlKind::kEdit:
      widget = BuildEdit(spec.id);
      break;
    case ControlKind::kLabelLeft:
    case ControlKind::kLabelRight:
    case ControlKind::kLabelCentre:
      widget = BuildLabel(spec);
      break;
    case ControlKind::kGroupBox:
      widget = BuildGroupBox(spec);
      break;
    case ControlKind::kDropList:
    case ControlKind::kSortedDropList:
      widget = BuildList(spec, place);
      break;
    case ControlKind::kCheckBox:
      widget = new QCheckBox(Q(spec.text), client_);
      break;
    case ControlKind::kTrackBar:
      widget = BuildTrackBar(spec.id);
      break;
    case ControlKind::kSpinButton:
      widget = BuildSpinButton(spec.id);
      break;
  }

  widget->setGeometry(place);
  if (TakesFocus(spec.kind)) {
    widget->setFocusPolicy(Qt::StrongFocus);
    if (spec.kind != ControlKind::kDefaultButton && spec.kind != ControlKind::kButton) {
      widget->installEventFilter(this);
    }
  } else if (spec.kind != ControlKind::kSpinButton) {
    widget->setFocusPolicy(Qt::NoFocus);
  }
  return widget;
}

QWidget* QtSettingsWindow::BuildButton(const ControlSpec& spec) {
  const int id = spec.id;
  auto* button = new QPushButton(Q(spec.text), client_);
  button->setDefault(spec.kind == ControlKind::kDefaultButton);
  button->setAutoDefault(true);  // a focused button is pressed by Enter
  connect(button, &QPushButton::clicked, this, [this, id] { events_.OnClick(id); });
  return button;
}

QWidget* QtSettingsWindow::BuildEdit(int id) {
  auto* edit = new QLineEdit(client_);
  edit->setAlignment(Qt::AlignCenter);
  edit->setFrame(true);
  connect(edit, &QLineEdit::textEdited, this, [this, id] { events_.OnUserEdit(id); });
  return edit;
}

QWidget* QtSettingsWindow::BuildLabel(const ControlSpec& spec) {
  auto* label = new QLabel(client_);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(LabelAlignment(spec.kind));
  label->setWordWrap(spec.height > kOneLineHeightDu);
  SetLabelText(*label, Q(spec.text));
  return label;
}

QWidget* QtSettingsWindow::BuildGroupBox(const ControlSpec& spec) {
  auto* group = new QGroupBox(Q(spec.text), client_);
  group->setAttribute(Qt::WA_TransparentForMouseEvents);
  group->setFocusPolicy(Qt::NoFocus);
  return group;
}

// A drop-down list with an edit part. The sorted kind is the one whose
// entries the user picks from (the device list): it reports the pick and
// keeps its entries in order.
QWidget* QtSettingsWindow::BuildList(const ControlSpec& spec, QRect& place) {
  const int id = spec.id;
  auto* list = new QComboBox(client_);
  list->setEditable(true);
  list->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an entry
  list->setCompleter(nullptr);
  // The table gives the height with the list open; the closed box keeps
  // its natural height and the rest is room for entries.
  const int closedHeight = list->sizeHint().height();
  const int entryHeight = list->fontMetrics().height() + 2;
  list->setMaxVisibleItems(std::max(1, (place.height() - closedHeight) / entryHeight));
  if (spec.kind == ControlKind::kSortedDropList) {
    sortedLists_.insert(id);
    connect(list, &QComboBox::activated, this, [this, id] { events_.OnUserSelect(id); });
  }
  place.setHeight(closedHeight);
  return list;
}

QWidget* QtSettingsWindow::BuildTrackBar(int id) {
  auto* fader = new QSlider(Qt::Vertical, client_);
  fader->setTickPosition(QSlider::NoTicks);
  // A Windows track bar has its minimum at the top.
  fader->setInvertedAppearance(true);
  fader->setInvertedControls(true);
  fader->setPageStep(20);
  // Styles fill the groove from the minimum, which here is DMX level 255:
  // a track bar shows only its pointer, so the fill takes the groove's colour.
  QPalette plain = fader->palette();
  plain.setColor(QPalette::Highlight, plain.color(QPalette::Button));
  fader->setPalette(plain);
  connect(fader, &QSlider::valueChanged, this, [this, id] { events_.OnFaderMoved(id); });
  return fader;
}

QWidget* QtSettingsWindow::BuildSpinButton(int id) {
  auto* spin = new SpinArrows(client_);
  connect(spin, &SpinArrows::Stepped, this,
          [this, id](int direction) { events_.OnSpinStep(id, direction); });
  return spin;
}

void QtSettingsWindow::ApplyTabOrder() {
  QWidget* previous = nullptr;
  const std::vector<ControlSpec>& specs = DialogControls();
  for (std::size_t row = 0; row < specs.size(); ++row) {
    if (!TakesFocus(specs[row].kind)) continue;
    if (previous) QWidget::setTabOrder(previous, widgets_[row]);
    previous = widgets_[row];
  }
}

// Enter stays with an edit field; on any other control but a push button
// (which presses itself) it presses Exit.
bool QtSettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnterKey(event)) return HandleEnter(watched);
  return QDialog::eventFilter(watched, event);
}

bool QtSettingsWindow::HandleEnter(QObject* watched) {
  if (qobject_cast<QLineEdit*>(watched)) return true;
  if (auto* list = qobject_cast<QComboBox*>(watched); list && list->view()->isVisible()) {
    return false;  // the open list takes the entry the user points at
  }
  events_.OnClick(ctl::kExit);
  return true;
}

void QtSettingsWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      events_.OnClick(ctl::kExit);
      return;
    case Qt::Key_Escape:
      reject();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void QtSettingsWindow::reject() { events_.OnClick(ctl::kAnnulla); }

void QtSettingsWindow::EndWindow() { done(QDialog::Accepted); }

template <typename Widget>
Widget* QtSettingsWindow::As(int id) const {
  return qobject_cast<Widget*>(Control(id));
}

QWidget* QtSettingsWindow::Control(int id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

QWidget* QtSettingsWindow::Client() const { return client_; }

void QtSettingsWindow::SetText(int id, const std::string& text) {
  const QString value = Q(text);
  if (auto* edit = As<QLineEdit>(id)) {
    if (edit->text() != value) {
      edit->setText(value);        // raises no textEdited
      edit->setCursorPosition(0);  // show the start of a long text
    }
  } else if (auto* label = As<QLabel>(id)) {
    SetLabelText(*label, value);
  } else if (auto* button = As<QAbstractButton>(id)) {
    button->setText(value);
  } else if (auto* group = As<QGroupBox>(id)) {
    group->setTitle(value);
  } else if (auto* list = As<QComboBox>(id)) {
    list->setEditText(value);
  }
}

std::string QtSettingsWindow::Text(int id) const {
  if (auto* edit = As<QLineEdit>(id)) return edit->text().toStdString();
  if (auto* label = As<QLabel>(id)) return LabelText(*label).toStdString();
  if (auto* button = As<QAbstractButton>(id)) return button->text().toStdString();
  if (auto* group = As<QGroupBox>(id)) return group->title().toStdString();
  if (auto* list = As<QComboBox>(id)) return list->currentText().toStdString();
  return {};
}

void QtSettingsWindow::SetEnabled(int id, bool enabled) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

void QtSettingsWindow::SetChecked(int id, bool checked) {
  if (auto* box = As<QCheckBox>(id)) box->setChecked(checked);
}

bool QtSettingsWindow::IsChecked(int id) const {
  const auto* box = As<QCheckBox>(id);
  return box && box->isChecked();
}

void QtSettingsWindow::ListAppend(int id, const std::string& entry) {
  auto* list = As<QComboBox>(id);
  if (!list) return;
  const QString text = Q(entry);
  const int selected = list->currentIndex();
  const QSignalBlocker quiet(list);
  if (sortedLists_.count(id) != 0) {
    list->insertItem(SortedInsertIndex(*list, text), text);
  } else {
    list->addItem(text);
  }
  // Qt selects the first entry put into an empty list; the tool's lists
  // stay without a selection until one is chosen.
  if (selected == -1 && list->currentIndex() != -1) list->setCurrentIndex(-1);
}

void QtSettingsWindow::ListClear(int id) {
  auto* list = As<QComboBox>(id);
  if (!list) return;
  const QSignalBlocker quiet(list);
  // Removing the rows would tell a screen reader about each one after it
  // is gone, and Qt warns for every entry it is asked about; a model reset
  // says only that the list changed.
  if (auto* model = qobject_cast<QStandardItemModel*>(list->model())) {
    model->clear();
  } else {
    list->clear();
  }
  list->setEditText(QString());
}

void QtSettingsWindow::ListSelect(int id, int index) {
  auto* list = As<QComboBox>(id);
  if (!list) return;
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
  list->lineEdit()->setCursorPosition(0);  // show the start of a long entry
}

int QtSettingsWindow::ListSelection(int id) const {
  const auto* list = As<QComboBox>(id);
  return list ? list->currentIndex() : -1;
}

std::string QtSettingsWindow::ListText(int id, int index) const {
  const auto* list = As<QComboBox>(id);
  if (!list || index < 0 || index >= list->count()) return {};
  return list->itemText(index).toStdString();
}

int QtSettingsWindow::ListCount(int id) const {
  const auto* list = As<QComboBox>(id);
  return list ? list->count() : 0;
}

void QtSettingsWindow::SetTrackRange(int id, int minimum, int maximum) {
  auto* fader = As<QSlider>(id);
  if (!fader) return;
  const QSignalBlocker quiet(fader);
  fader->setRange(minimum, maximum);
}

void QtSettingsWindow::SetTrackPosition(int id, int position) {
  auto* fader = As<QSlider>(id);
  if (!fader) return;
  const QSignalBlocker quiet(fader);
  fader->setValue(position);
}

int QtSettingsWindow::TrackPosition(int id) const {
  const auto* fader = As<QSlider>(id);
  return fader ? fader->value() : 0;
}

void QtSettingsWindow::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

MessageAnswer QtSettingsWindow::ShowMessage(const MessageBoxRequest& request) {
  const QString caption = request.caption.empty() ? QString(kApplicationTitle) : Q(request.caption);
  const bool yesNo = request.buttons == MessageButtons::kYesNo;
  QMessageBox box(ToQtIcon(request.icon), caption, Q(request.text),
                  yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);  // "\n" breaks lines, nothing else is markup
  box.setDefaultButton(!yesNo              ? QMessageBox::Ok
                       : request.defaultNo ? QMessageBox::No
                                           : QMessageBox::Yes);
  box.setWindowModality(Qt::ApplicationModal);
  if (request.aboveAllWindows) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  const int answer = box.exec();
  if (!yesNo) return MessageAnswer::kOk;
  return answer == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
}

std::optional<std::string> QtSettingsWindow::ChooseFileToOpen(const OpenFileRequest& request) {
  QFileDialog dialog(this, Q(request.title), Q(request.initialFolder), FileFilter(request));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QString extension = Q(request.defaultExtension);
  while (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
  dialog.setDefaultSuffix(extension);  // added to a typed name that has none
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first().toStdString();
}

void QtSettingsWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

PixelRect QtSettingsWindow::ControlRect(int id) const {
  const QWidget* widget = Control(id);
  if (!widget) return {};
  const QRect place = widget->geometry();
  return PixelRect{place.left(), place.top(), place.left() + place.width(),
                   place.top() + place.height()};
}

void QtSettingsWindow::DrawRect(const PixelRect& rect, Rgb outline, Rgb fill) {
  client_->DrawRect(rect, outline, fill);
}

Rgb QtSettingsWindow::PixelColour(int x, int y) const { return client_->PixelColour(x, y); }

void QtSettingsWindow::StartTimer() { timer_->start(); }

void QtSettingsWindow::StopTimer() { timer_->stop(); }

}  // namespace varnok
