/*
 * Builds the rig window's controls and turns clicks, keys and timer ticks into calls on
 * RigOperations, which answers through two callbacks, busyChanged and status. The table shows the
 * model through a sorting and filtering proxy, so a view row is mapped to a model row before it is
 * used. Questions and dialogs run their own event loop, in which an auto refresh can start;
 * confirmed upgrades, restores and Art-Net changes therefore go through RunWhenIdle, which holds
 * one action in waitingAction_ until the work ends. Construction has a fixed order: buttons,
 * table, timer, callbacks, then the saved layout.
 */
#include "ui/rig_window.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "ui/accessible_window.h"
#include "ui/artnet_address_dialog.h"
#include "ui/artnet_patch_dialog.h"
#include "ui/artnet_rename_dialog.h"
#include "ui/rig_operations.h"
#include "ui/rig_progress_delegate.h"
#include "ui/rig_table_model.h"
#include "ui/spoken_label.h"
#include "ui/user_settings.h"

namespace varnok {
namespace {

constexpr const char* kHeaderKey = "RigWindow/Header";
constexpr const char* kAutoRefreshKey = "RigWindow/AutoRefresh";
constexpr const char* kGeometryKey = "RigWindow/Geometry";
constexpr int kListedInQuestion = 20;  // nodes named in a question; the rest counted

// Takes a row of the model, not of the proxy. The name is trimmed first, so a blank one adds
// nothing and the line ends after the IP.
QString NodeLine(const RigTableModel& model, int row) {
  const QModelIndex mac = model.index(row, RigTableModel::kMac);
  const QModelIndex ip = model.index(row, RigTableModel::kIp);
  const QModelIndex name = model.index(row, RigTableModel::kName);
  QString line = mac.data().toString() + QStringLiteral("  ") + ip.data().toString();
  const QString named = name.data().toString().trimmed();
  if (!named.isEmpty()) line += QStringLiteral("  ") + named;
  return line;
}

// With 23 lines the result is the first 20 and "and 3 more"; with exactly 20 there is no last
// line, and with none the text is empty.
QString ListOf(const std::vector<QString>& lines) {
  QStringList shown;
  for (std::size_t i = 0; i < lines.size() && i < kListedInQuestion; ++i) shown << lines[i];
  if (lines.size() > kListedInQuestion) {
    shown << QStringLiteral("and %1 more").arg(lines.size() - kListedInQuestion);
  }
  return shown.join('\n');
}

}  // namespace

RigWindow::RigWindow(RigTableModel& model, RigOperations& operations, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), operations_(operations) {
  ReadAsWindow(*this);
  setWindowTitle(QStringLiteral("Rig"));
  setAccessibleName(QStringLiteral("Rig"));
  // The buttons come first: BuildTable connects filter_ to the proxy, and the slots it connects
  // call UpdateButtons, which uses every button.
  BuildButtons();
  BuildTable(model);

  auto* top = new QHBoxLayout;
  top->addWidget(filter_, 1);
  top->addWidget(refresh_);
  top->addWidget(autoRefresh_);
  auto* actions = new QHBoxLayout;
  for (QPushButton* button : {upgrade_, backUp_, restore_, open_, cancel_}) {
    actions->addWidget(button);
  }
  actions->addStretch(1);
  auto* artNetActions = new QHBoxLayout;
  for (QPushButton* button : {locate_, rename_, patch_, readdress_, rdm_}) {
    artNetActions->addWidget(button);
  }
  artNetActions->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addLayout(actions);
  layout->addLayout(artNetActions);
  layout->addWidget(status_);
  // Tab goes from control to control in the order they are seen; the table
  // is one stop, its rows are walked with the arrows.
  const std::vector<QWidget*> tabOrder = {filter_, refresh_, autoRefresh_, table_,  upgrade_,
                                          backUp_, restore_, open_,        cancel_, locate_,
                                          rename_, patch_,   readdress_,   rdm_};
  for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Only set up here; ticking the auto refresh box starts it.
  autoRefreshTimer_ = new QTimer(this);
  autoRefreshTimer_->setInterval(kAutoRefreshMs);
  connect(autoRefreshTimer_, &QTimer::timeout, this, [this] {
    // A tick is dropped, not postponed, while work runs. It is also dropped while an action waits,
    // or a refresh could slip in between the end of the work and the queued call and make that
    // action wait again.
    if (!operations_.Busy() && !waitingAction_) operations_.Refresh();
  });
  operations_.busyChanged = [this] {
    UpdateButtons();
    // After the work's own last words (its status line), not inside them.
    if (waitingAction_ && !operations_.Busy()) {
      // By the time the queued call arrives new work may have begun, so RunWaitingAction tests the
      // state again. With this window as its context, the call is dropped if the window is
      // destroyed first.
      QMetaObject::invokeMethod(
          this, [this] { RunWaitingAction(); }, Qt::QueuedConnection);
    }
  };
  operations_.status = [this](const QString& text) { status_->setText(text); };
  // Needs the timer, since restoring a ticked box starts it, and the usual widths noted by
  // BuildTable before saved ones replace them.
  RestoreLayout();
  UpdateButtons();
}

// Both callbacks capture this window, so they are cleared before it goes. The RigOperations must
// therefore outlive the window.
RigWindow::~RigWindow() {
  operations_.busyChanged = nullptr;
  operations_.status = nullptr;
}

void RigWindow::BuildButtons() {
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setAccessibleName(QStringLiteral("Filter"));
  filter_->setClearButtonEnabled(true);
  // For buttons whose click goes to a method of this window. Refresh and Cancel call the
  // operations directly and are made by hand.
  auto button = [this](const QString& text, void (RigWindow::*handler)()) {
    auto* made = new QPushButton(text, this);
    // The spoken name loses the ellipsis and the shortcut mark: "R&estore…" becomes "Restore".
    made->setAccessibleName(QString(text).remove(QChar(0x2026)).remove('&'));
    connect(made, &QPushButton::clicked, this, handler);
    return made;
  };
  refresh_ = new QPushButton(QStringLiteral("&Refresh"), this);
  refresh_->setAccessibleName(QStringLiteral("Refresh"));
  connect(refresh_, &QPushButton::clicked, this, [this] { operations_.Refresh(); });
  autoRefresh_ = new QCheckBox(QStringLiteral("&Auto refresh"), this);
  autoRefresh_->setAccessibleName(QStringLiteral("Auto refresh"));
  // Connected before RestoreLayout sets the box, so that a saved tick starts the timer through the
  // same path as a click.
  connect(autoRefresh_, &QCheckBox::toggled, this, &RigWindow::OnAutoRefreshToggled);
  upgrade_ = button(QStringLiteral("&Upgrade Firmware…"), &RigWindow::OnUpgrade);
  backUp_ = button(QStringLiteral("&Back Up…"), &RigWindow::OnBackUp);
  restore_ = button(QStringLiteral("R&estore…"), &RigWindow::OnRestore);
  open_ = button(QStringLiteral("&Open in Main Window"), &RigWindow::OnOpen);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  connect(cancel_, &QPushButton::clicked, this, [this] { operations_.Cancel(); });
  locate_ = button(QStringLiteral("&Locate"), &RigWindow::OnLocate);
  rename_ = button(QStringLiteral("Re&name…"), &RigWindow::OnRename);
  patch_ = button(QStringLiteral("&Patch…"), &RigWindow::OnPatch);
  readdress_ = button(QStringLiteral("Re-a&ddress…"), &RigWindow::OnReaddress);
  rdm_ = button(QStringLiteral("RD&M Devices…"), &RigWindow::OnRdmDevices);
  status_ = NewSpokenLabel(QStringLiteral("Status"), this);
}

void RigWindow::BuildTable(RigTableModel& model) {
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(&model);
  // Sorting compares what the model returns for kSortRole; filtering still looks at the displayed
  // text.
  proxy_->setSortRole(RigTableModel::kSortRole);
  proxy_->setFilterKeyColumn(-1);  // every column
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Sorting and filtering follow the rows as they change, without a reset.
  proxy_->setDynamicSortFilter(true);
  // The typed text is matched literally, so a dot in an IP is just a dot. An empty filter shows
  // every row.
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);

  table_ = new QTableView(this);
  table_->setModel(proxy_);
  table_->setAccessibleName(QStringLiteral("Nodes"));
  table_->setSortingEnabled(true);
  // The order of a first opening; a saved header state can replace it in RestoreLayout.
  table_->sortByColumn(RigTableModel::kIp, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  // Otherwise Tab would walk from cell to cell and not leave the table.
  table_->setTabKeyNavigation(false);
  // Enter opens the current row as a double click does (not "activated",
  // which some styles send on a single click).
  table_->installEventFilter(this);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setAccessibleName(QStringLiteral("Columns"));
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Wide enough for the usual text of each cell (a whole MAC, two ports, a
  // "not answering (last seen …)" state) until the user sets widths of their
  // own (restored after this); rows as low as the text, so that many fit.
  const QFontMetrics metrics = table_->fontMetrics();
  // Every column first gets the width of its title plus 24 pixels for padding; the samples below
  // then replace that width for the columns whose cells usually hold longer text.
  for (int column = 0; column < proxy_->columnCount(); ++column) {
    const QString title = proxy_->headerData(column, Qt::Horizontal).toString();
    table_->horizontalHeader()->resizeSection(column, metrics.horizontalAdvance(title) + 24);
  }
  struct Sample {
    int column;
    const char* text;
  };
  for (const Sample& sample :
       {Sample{RigTableModel::kMac, "00:00:00:00:00:00"}, Sample{RigTableModel::kKind, "Art-Net"},
        Sample{RigTableModel::kIp, "000.000.000.000"},
        Sample{RigTableModel::kName, "Zoridu Node 000"},
        Sample{RigTableModel::kUniverse, "out 0:0:1 (1), out 0:0:2 (2)"},
        Sample{RigTableModel::kState, "not answering (last seen 0000-00-00 00:00:00)"}}) {
    table_->horizontalHeader()->resizeSection(
        sample.column, metrics.horizontalAdvance(QString::fromUtf8(sample.text)) + 24);
  }
  // Read back from the header, which may have adjusted a requested size. FitToColumns compares
  // against these to tell a width the user chose from an untouched one, so they must be noted
  // before RestoreLayout runs.
  for (int column = 0; column < proxy_->columnCount(); ++column) {
    usualWidths_.push_back(table_->horizontalHeader()->sectionSize(column));
  }
  table_->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
  // The view does not take ownership of a delegate, so the table is given as its parent to have it
  // deleted with the table.
  table_->setItemDelegateForColumn(RigTableModel::kProgress, new RigProgressDelegate(table_));
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) operations_.OpenInMainWindow(proxy_->mapToSource(index).row());
  });
  // The selection model exists only once setModel has run, and another setModel would replace it
  // and lose this connection.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateButtons(); });
  // A change's result moves the indicator Locate shows.
  connect(&model, &QAbstractItemModel::dataChanged, this, [this] { UpdateButtons(); });
}

// Selection works on whole rows, so selectedRows gives one index for each selected row, in the
// proxy's numbering. Mapping it to the source gives the row numbers that model_ and operations_
// expect; an empty selection gives an empty vector.
std::vector<int> RigWindow::SelectedRows() const {
  std::vector<int> rows;
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  for (const QModelIndex& index : selected) rows.push_back(proxy_->mapToSource(index).row());
  return rows;
}

// A result of 0 or more also promises that the row's artNet is set, which is why the callers
// dereference it without another test.
int RigWindow::ArtNetRow() const {
  const std::vector<int> rows = SelectedRows();
  if (rows.size() != 1) return -1;
  return model_.Row(rows.front()).artNet ? rows.front() : -1;
}

// Upgrade, back up, restore and Open are for our own nodes: a selection of
// Art-Net nodes only offers none of them (a mixed one leaves them out).
void RigWindow::UpdateButtons() {
  // Run after each change of selection, data or busy state. For example, with one of our nodes and
  // one Art-Net node selected on an idle rig, Upgrade is offered, but Open and the Art-Net buttons
  // are not, as they need exactly one row.
  const bool busy = operations_.Busy();
  const std::vector<int> rows = SelectedRows();
  // False for an empty selection too, so no separate test for one is needed.
  const bool oursSelected =
      std::any_of(rows.begin(), rows.end(), [this](int row) { return !model_.Row(row).artNet; });
  refresh_->setEnabled(!busy);
  upgrade_->setEnabled(!busy && oursSelected);
  // Needs rows in the table but no selection; OnBackUp passes on whatever is selected, even
  // nothing.
  backUp_->setEnabled(!busy && model_.rowCount() > 0);
  // Does not depend on the table, since the nodes to restore come from the chosen file.
  restore_->setEnabled(!busy);
  // Unlike the others, this one stays available while work runs.
  open_->setEnabled(rows.size() == 1 && oursSelected);
  cancel_->setEnabled(busy);
  const int artNet = ArtNetRow();
  for (QPushButton* button : {locate_, rename_, patch_, readdress_, rdm_}) {
    button->setEnabled(!busy && artNet >= 0);
  }
  // The row is tested first, because -1 must not reach Row(). The label follows the same indicator
  // test that OnLocate uses to pick its direction, so the two must change together.
  const bool locating =
      artNet >= 0 && model_.Row(artNet).artNet->IndicatorState() == Indicator::kLocate;
  locate_->setText(locating ? QStringLiteral("Stop &Locating") : QStringLiteral("&Locate"));
  locate_->setAccessibleName(locating ? QStringLiteral("Stop Locating") : QStringLiteral("Locate"));
}

// Starting the timer does not refresh at once: the first tick comes a full kAutoRefreshMs, 10
// seconds, later. The choice is saved here and not in SaveLayout, so it is kept as soon as it is
// made.
void RigWindow::OnAutoRefreshToggled(bool on) {
  if (on) {
    autoRefreshTimer_->start();
  } else {
    autoRefreshTimer_->stop();
  }
  QSettings settings = UserSettings();
  settings.setValue(kAutoRefreshKey, on);
}

// The action may run long after the caller has returned, so it must own copies of what it needs.
// There is a single slot: a later action replaces one still waiting. The text in what begins the
// status sentence, as in "The upgrade waits for…".
void RigWindow::RunWhenIdle(const QString& what, std::function<void()> action) {
  if (!operations_.Busy()) {
    action();
    return;
  }
  waitingAction_ = std::move(action);
  status_->setText(what + QStringLiteral(" waits for the refresh in flight…"));
}

void RigWindow::RunWaitingAction() {
  // If new work has begun since the call was queued, the action stays in its slot, and the next
  // busyChanged queues it again.
  if (!waitingAction_ || operations_.Busy()) return;
  // The slot is emptied before the call, because the action can start work whose busyChanged would
  // otherwise find it still waiting and run it twice.
  const std::function<void()> action = std::move(waitingAction_);
  waitingAction_ = nullptr;
  action();
}

void RigWindow::OnUpgrade() {
  // Firmware is for our own nodes: other Art-Net nodes in the selection are left out.
  std::vector<int> rows;
  const std::vector<int> selected = SelectedRows();
  std::copy_if(selected.begin(), selected.end(), std::back_inserter(rows),
               [this](int row) { return !model_.Row(row).artNet; });
  // Stops when only Art-Net nodes, or none, were selected. Work that starts later, while the
  // dialogs are open, is left to RunWhenIdle.
  if (rows.empty() || operations_.Busy()) return;
  const QString image = QFileDialog::getOpenFileName(
      this, QStringLiteral("Upgrade Firmware"), QString(),
      QStringLiteral("S-record files (*.s19 *.srec *.mot *.hex);;All files (*)"));
  // A cancelled file dialog returns an empty name.
  if (image.isEmpty()) return;
  std::vector<QString> lines;
  lines.reserve(rows.size());
  for (const int row : rows) lines.push_back(NodeLine(model_, row));
  QMessageBox question(
      QMessageBox::Question, QStringLiteral("Upgrade Firmware"),
      QStringLiteral("Upgrade the firmware of %1 node(s) from %2?").arg(rows.size()).arg(image),
      QMessageBox::Yes | QMessageBox::No, this);
  QString listed = ListOf(lines);
  // With 5 rows selected, 2 of them Art-Net, the question is about 3 nodes and this note counts
  // the other 2.
  if (selected.size() > rows.size()) {
    listed += QStringLiteral(
                  "\n\n%1 other Art-Net node(s) left out: firmware upgrades are for "
                  "Zoridu nodes only.")
                  .arg(selected.size() - rows.size());
  }
  question.setInformativeText(listed);
  // Enter pressed by habit must not start an upgrade.
  question.setDefaultButton(QMessageBox::No);
  if (question.exec() != QMessageBox::Yes) return;
  // Rows and file name are captured by value, since this function's locals are gone if the action
  // has to wait.
  RunWhenIdle(QStringLiteral("The upgrade"),
              [this, rows, file = image.toStdString()] { operations_.Upgrade(rows, file); });
}

void RigWindow::OnBackUp() {
  if (operations_.Busy()) return;
  const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Back Up"), QString(),
                                                    QStringLiteral("Backups (*.json)"));
  if (file.isEmpty()) return;
  QString error;
  // The selection is read after the dialog closes, so it is the one in force at that moment.
  if (!operations_.BackUp(SelectedRows(), file.toStdString(), &error)) {
    QMessageBox::warning(this, QStringLiteral("Back Up"), error);
  }
}

// Works in two steps: PlanRestore compares the file with the rig and fills the plan shown in the
// question, and ApplyRestore carries it out. The latter is handed neither file nor plan, so it
// relies on the PlanRestore before it.
void RigWindow::OnRestore() {
  if (operations_.Busy()) return;
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Restore"), QString(),
                                   QStringLiteral("Backups (*.json);;All files (*)"));
  if (file.isEmpty()) return;
  std::vector<RestorePlanEntry> plan;
  QString error;
  if (!operations_.PlanRestore(file.toStdString(), &plan, &error)) {
    QMessageBox::warning(this, QStringLiteral("Restore"), error);
    return;
  }
  // What would change comes first, then what cannot be restored; the
  // unchanged nodes are only counted (named under Show Details).
  std::vector<QString> lines;
  std::vector<QString> problems;
  std::vector<QString> unchanged;
  // An entry with a problem is never listed as unchanged, but any differences it has are still
  // listed as changes.
  for (const RestorePlanEntry& entry : plan) {
    if (!entry.problem.isEmpty()) {
      problems.push_back(entry.node + QStringLiteral(": ") + entry.problem);
    } else if (entry.differences.empty()) {
      unchanged.push_back(entry.node + QStringLiteral(": unchanged"));
    }
    for (const QString& difference : entry.differences) {
      lines.push_back(entry.node + QStringLiteral(": ") + difference);
    }
  }
  // Counted before the problems join the list, so it is the number of differences, not of nodes.
  // Two nodes with 3 and 1 differences, plus one problem and one unchanged node, give 4 changes, 5
  // lines in the question and 6 in the details.
  const int changes = static_cast<int>(lines.size());
  lines.insert(lines.end(), problems.begin(), problems.end());
  QString listed = ListOf(lines);
  if (!unchanged.empty()) {
    if (!listed.isEmpty()) listed += QStringLiteral("\n\n");
    listed += QStringLiteral("%1 node(s) unchanged.").arg(unchanged.size());
  }
  if (changes > 0) listed.prepend(QStringLiteral("Now \u2192 from the file:\n"));
  // Added only after ListOf has made the short text, so these lines reach the details alone.
  lines.insert(lines.end(), unchanged.begin(), unchanged.end());
  QMessageBox question(QMessageBox::Question, QStringLiteral("Restore"),
                       QStringLiteral("Restore %1 node(s) from %2: %3 change(s). Apply?")
                           .arg(plan.size())
                           .arg(file)
                           .arg(changes),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setInformativeText(listed);
  QStringList all;
  for (const QString& line : lines) all << line;
  question.setDetailedText(all.join('\n'));
  question.setDefaultButton(QMessageBox::No);
  // Nothing is left to confirm, so the question becomes a notice with only OK. Problems and the
  // count of unchanged nodes still show in it.
  if (changes == 0) {
    question.setStandardButtons(QMessageBox::Ok);
    question.setText(QStringLiteral("Restore from %1: nothing to change.").arg(file));
    question.exec();
    return;
  }
  if (question.exec() != QMessageBox::Yes) return;
  RunWhenIdle(QStringLiteral("The restore"), [this] { operations_.ApplyRestore(); });
}

bool RigWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = table_->currentIndex();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
      // As Open in Main Window: our own nodes only.
      const int row = proxy_->mapToSource(current).row();
      if (!model_.Row(row).artNet) operations_.OpenInMainWindow(row);
      // The key is consumed even when an Art-Net row opens nothing, so the table does not act on
      // it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void RigWindow::OnOpen() {
  const std::vector<int> rows = SelectedRows();
  if (rows.size() == 1) operations_.OpenInMainWindow(rows.front());
}

void RigWindow::OnLocate() {
  const int row = ArtNetRow();
  if (row < 0 || operations_.Busy()) return;
  rig::ArtNetChanges changes;
  // Only the indicator is set; the request flips between locating and normal according to the
  // state the model holds now.
  changes.indicator = model_.Row(row).artNet->IndicatorState() == Indicator::kLocate
                          ? Indicator::kNormal
                          : Indicator::kLocate;
  operations_.ChangeArtNet(row, changes);
}

// Shared by the rename, patch and re-address dialogs. The check lets the dialog test its entries
// against the rig while it is open; the dialog itself lives on the caller's stack, so the accepted
// changes are copied into the action.
void RigWindow::OnArtNetDialog(ArtNetChangeDialog& dialog, int row) {
  dialog.SetCheck([this, row](const rig::ArtNetChanges& changes) {
    return operations_.CheckArtNet(row, changes);
  });
  if (dialog.exec() != QDialog::Accepted) return;
  std::string error;
  const std::optional<rig::ArtNetChanges> changes = dialog.Changes(&error);
  if (!changes || changes->Empty()) {
    status_->setText(QStringLiteral("Nothing to change."));
    return;
  }
  // Checked again when it runs: the refresh may have moved or lost the node.
  RunWhenIdle(QStringLiteral("The change"),
              [this, row, wanted = *changes] { operations_.ChangeArtNet(row, wanted); });
}

void RigWindow::OnRename() {
  const int row = ArtNetRow();
  if (row < 0) return;
  ArtNetRenameDialog dialog(*model_.Row(row).artNet, this);
  OnArtNetDialog(dialog, row);
}

void RigWindow::OnPatch() {
  const int row = ArtNetRow();
  if (row < 0) return;
  ArtNetPatchDialog dialog(*model_.Row(row).artNet, this);
  OnArtNetDialog(dialog, row);
}

void RigWindow::OnReaddress() {
  const int row = ArtNetRow();
  if (row < 0) return;
  ArtNetAddressDialog dialog(*model_.Row(row).artNet, this);
  OnArtNetDialog(dialog, row);
}

void RigWindow::OnRdmDevices() {
  const int row = ArtNetRow();
  if (row >= 0) operations_.ShowRdmDevices(row, this);
}

// Called on every hide. Column widths, order and sorting travel together in the header's state.
void RigWindow::SaveLayout() const {
  QSettings settings = UserSettings();
  settings.setValue(kHeaderKey, table_->horizontalHeader()->saveState());
  settings.setValue(kGeometryKey, saveGeometry());
}

void RigWindow::RestoreLayout() {
  QSettings settings = UserSettings();
  // With nothing saved the byte array is empty, restoreState refuses it, and the widths from
  // BuildTable stay.
  table_->horizontalHeader()->restoreState(settings.value(kHeaderKey).toByteArray());
  // Fails when no geometry was saved, which makes the first show size the window to its columns.
  fitOnShow_ = !restoreGeometry(settings.value(kGeometryKey).toByteArray());
  const bool autoRefresh = settings.value(kAutoRefreshKey, false).toBool();
  // Emits toggled only when the box changes, so a saved "off" leaves the timer alone.
  autoRefresh_->setChecked(autoRefresh);
}

// On a screen 1000 wide with 40 taken around the columns, widest is 900 - 40 = 860. If the columns
// need 1000, 200 of it set by the user, the usual ones share 860 - 200 = 660 in place of 800, and
// one of 400 becomes 400 * 660 / 800 = 330.
void RigWindow::FitToColumns() {
  QHeaderView* header = table_->horizontalHeader();
  const QRect screenArea = screen()->availableGeometry();
  const QMargins margins = layout()->contentsMargins();
  const int frame = 2 * table_->frameWidth();
  // The vertical scroll bar takes its width once the rows outgrow the table.
  const int around =
      margins.left() + margins.right() + frame + table_->verticalScrollBar()->sizeHint().width();
  // Room left for the window manager's frame.
  const int widest = screenArea.width() * 9 / 10 - around;
  int columns = 0;
  for (int column = 0; column < header->count(); ++column) columns += header->sectionSize(column);
  if (columns > widest) {
    // The columns still at their usual width narrow, each keeping its share
    // (a cell cut short shows its whole text as its tooltip); a width the
    // user chose stays.
    int usual = 0;
    for (int column = 0; column < header->count(); ++column) {
      if (header->sectionSize(column) == usualWidths_[column]) usual += usualWidths_[column];
    }
    // When the user's own widths already fill the screen, the room is 0 and the other columns
    // shrink to the header's minimum.
    const int room = std::max(0, widest - (columns - usual));
    // From here columns holds the user's widths only; each narrowed column is added back at the
    // size it really got.
    columns -= usual;
    for (int column = 0; column < header->count(); ++column) {
      // The test for 0 keeps the division below from dividing by zero when no column has its usual
      // width.
      if (header->sectionSize(column) != usualWidths_[column] || usual == 0) continue;
      header->resizeSection(
          column, std::max(header->minimumSectionSize(), usualWidths_[column] * room / usual));
      columns += header->sectionSize(column);
    }
  }
  const int rows = kRowsAtFirstOpen * table_->verticalHeader()->defaultSectionSize() +
                   header->sizeHint().height() + frame +
                   table_->horizontalScrollBar()->sizeHint().height();
  // The height of everything except the table, taken as the difference of the two size hints.
  const int others = layout()->sizeHint().height() - table_->sizeHint().height();
  resize(std::max(columns + around, layout()->sizeHint().width()),
         std::min(others + rows, screenArea.height() * 9 / 10));
}

void RigWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again after each hide, but fitting and the first refresh belong to the first
  // one only.
  if (shownBefore_) return;
  shownBefore_ = true;
  // On the screen it opens on, which decides how much fits.
  if (fitOnShow_) FitToColumns();
  // Opened to be read: an empty table fills without a click.
  if (model_.rowCount() == 0 && !operations_.Busy()) operations_.Refresh();
}

// Closing also hides the window, so the layout is saved then too, while the table still exists.
void RigWindow::hideEvent(QHideEvent* event) {
  SaveLayout();
  QWidget::hideEvent(event);
}

}  // namespace varnok
