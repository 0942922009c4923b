/*
 * Shows what the feed's monitor has heard: a table of universes, and the levels, sources and plot
 * of the selected one. Two timers, running while the window is visible and not paused, pull from
 * the feed: the slow one refreshes the tables and then the levels, the fast one the levels alone.
 * A selection in the table sets chosen_, which both refreshes read. The last merge given to the
 * grid is kept, so that an unchanged one is not drawn again.
 */
#include "ui/dmx_monitor_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/accessible_window.h"
#include "ui/dmx_monitor_feed.h"
#include "ui/dmx_universe_table_model.h"
#include "ui/level_grid.h"
#include "ui/level_plot.h"
#include "ui/source_colors.h"

namespace varnok {
namespace {

// The order of the source table's columns; the header labels in BuildLayout and the cells in
// ShowSources are listed in this same order and must change with it.
enum SourceColumn {
  kSourceName,
  kSourceAddress,
  kSourcePriority,
  kSourcePackets,
  kSourceRate,
  kSourceSequenceErrors,
  kSourceMalformed,
  kSourceState,
  kSourceColumnCount
};

QString AddressText(const Endpoint& address) {
  return QStringLiteral("%1:%2")
      .arg(QString::fromStdString(FormatIpv4(address.address)))
      .arg(address.port);
}

// The legend's and the source list's name: sACN's source name, or the short
// name an ArtPollReply from an Art-Net sender's address gave, with the
// address; an Art-Net sender no reply named by its address alone.
QString SourceName(const monitor::SourceView& source) {
  QString address = QString::fromStdString(FormatIpv4(source.address.address));
  if (source.name.empty()) return address;
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(source.name), address);
}

QString SourceStateText(const monitor::SourceView& source) {
  QString text = QString::fromLatin1(monitor::SourceStateWord(source.state));
  if (source.preview) text += QStringLiteral(", preview");
  return text;
}

}  // namespace

DmxMonitorDialog::DmxMonitorDialog(DmxMonitorFeed& feed, QWidget* parent)
    : QWidget(parent, Qt::Window), feed_(feed) {
  ReadAsWindow(*this);
  setWindowTitle(QStringLiteral("DMX Monitor"));
  setAccessibleName(QStringLiteral("DMX Monitor"));
  // The widgets must exist before the first RefreshTables below, which writes to the model and the
  // status line.
  BuildLayout();
  resize(1200, 800);
  // The timers are only set up here; showEvent starts them through OnPauseToggled.
  tablesTimer_ = new QTimer(this);
  tablesTimer_->setInterval(kTablesEveryMs);
  connect(tablesTimer_, &QTimer::timeout, this, [this] { RefreshTables(); });
  levelsTimer_ = new QTimer(this);
  levelsTimer_->setInterval(kLevelsEveryMs);
  connect(levelsTimer_, &QTimer::timeout, this, [this] { RefreshLevels(); });
  RefreshTables();
}

DmxMonitorDialog::~DmxMonitorDialog() = default;

void DmxMonitorDialog::BuildLayout() {
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setAccessibleName(QStringLiteral("Filter universes"));
  filter_->setClearButtonEnabled(true);
  pause_ = new QCheckBox(QStringLiteral("&Pause"), this);
  pause_->setToolTip(QStringLiteral("Freezes what is shown; listening goes on"));
  connect(pause_, &QCheckBox::toggled, this, [this](bool paused) { OnPauseToggled(paused); });
  status_ = new QLabel(this);
  auto* top = new QHBoxLayout;
  top->addWidget(filter_, 1);
  top->addWidget(pause_);

  model_ = new DmxUniverseTableModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  // Sorts by the model's own sort role instead of the displayed text.
  proxy_->setSortRole(DmxUniverseTableModel::kSortRole);
  // -1 matches the filter against every column, not just one.
  proxy_->setFilterKeyColumn(-1);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
  universes_ = new QTableView(this);
  universes_->setAccessibleName(QStringLiteral("Universes"));
  universes_->setModel(proxy_);
  universes_->setSortingEnabled(true);
  universes_->sortByColumn(DmxUniverseTableModel::kProtocol, Qt::AscendingOrder);
  universes_->setSelectionBehavior(QAbstractItemView::SelectRows);
  universes_->setSelectionMode(QAbstractItemView::SingleSelection);
  universes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  universes_->verticalHeader()->hide();
  universes_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Connected after setModel, because setting a model gives the view a new selection model.
  connect(universes_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnSelectionChanged(); });

  title_ = new QLabel(QStringLiteral("Select a universe to see its levels."), this);
  grid_ = new LevelGrid(this);
  sources_ = new QTableWidget(0, kSourceColumnCount, this);
  sources_->setAccessibleName(QStringLiteral("Sources"));
  sources_->setHorizontalHeaderLabels({"Source", "Address", "Priority", "Packets", "Packets/s",
                                       "Sequence errors", "Malformed", "State"});
  sources_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sources_->verticalHeader()->hide();
  sources_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  plot_ = new LevelPlot(this);
  plot_->setToolTip(QStringLiteral("The levels of the channels selected in the grid"));
  // The plot learns its channels only through this callback from the grid.
  grid_->chosenChanged = [this](const std::vector<int>& channels) { plot_->SetChannels(channels); };

  auto* universePane = new QWidget(this);
  auto* universeLayout = new QVBoxLayout(universePane);
  universeLayout->setContentsMargins(0, 0, 0, 0);
  universeLayout->addWidget(title_);
  universeLayout->addWidget(grid_, 3);
  universeLayout->addWidget(sources_, 1);
  universeLayout->addWidget(plot_, 1);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(universes_);
  split->addWidget(universePane);
  split->setStretchFactor(1, 2);
  // Room for the universes' columns; the levels take the rest.
  split->setSizes({420, 780});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  layout->addWidget(status_);
}

void DmxMonitorDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Takes the same path as ending a pause: refresh at once, then start the timers. A window paused
  // before it was hidden comes back still frozen.
  if (!pause_->isChecked()) OnPauseToggled(false);
}

void DmxMonitorDialog::hideEvent(QHideEvent* event) {
  // Nothing to draw for: the listening goes on without it.
  tablesTimer_->stop();
  levelsTimer_->stop();
  QWidget::hideEvent(event);
}

void DmxMonitorDialog::OnPauseToggled(bool paused) {
  if (paused) {
    tablesTimer_->stop();
    levelsTimer_->stop();
    status_->setText(QStringLiteral("Paused: still listening, the views are frozen."));
    return;
  }
  RefreshTables();
  // Ending the pause while hidden starts no timer; showEvent does that when the window is shown
  // again.
  if (isVisible()) {
    tablesTimer_->start();
    levelsTimer_->start();
  }
}

void DmxMonitorDialog::RefreshTables() {
  const monitor::DmxMonitor& monitor = feed_.monitor();
  const auto now = feed_.clock().Now();
  // Refilling the model and reselecting the row can change the selection. With this flag set,
  // OnSelectionChanged ignores that, so a refresh neither changes the chosen universe nor calls
  // itself again.
  selecting_ = true;
  model_->Show(monitor.Universes(), now);
  SelectRowOfChosen();
  selecting_ = false;
  const QString problems = feed_.Problems();
  const int count = model_->rowCount();
  // A problem of the feed takes precedence over the count, even when universes have been heard.
  status_->setText(!problems.isEmpty() ? problems
                   : count == 0        ? QStringLiteral("Listening: no DMX data heard yet.")
                                : QStringLiteral("Listening: %1 universe(s) heard.").arg(count));
  if (!chosen_) return;
  // If the monitor no longer has the chosen universe, the title and the source list keep what they
  // last showed.
  if (const auto universe = monitor.Universe(chosen_->protocol, chosen_->number)) {
    title_->setText(
        QStringLiteral("%1 universe %2: %3")
            .arg(chosen_->protocol == monitor::Protocol::kSacn ? QStringLiteral("sACN")
                                                               : QStringLiteral("Art-Net"),
                 DmxUniverseTableModel::UniverseText(chosen_->protocol, chosen_->number),
                 DmxUniverseTableModel::StateText(universe->state)));
    ShowSources(*universe);
  }
  // Brings the levels up to date as well, so a newly chosen universe appears without waiting for
  // the fast timer.
  RefreshLevels();
}

void DmxMonitorDialog::RefreshLevels() {
  if (!chosen_) return;
  const monitor::DmxMonitor& monitor = feed_.monitor();
  const auto now = feed_.clock().Now();
  const monitor::MergedLevels merged = monitor.Merged(chosen_->protocol, chosen_->number);
  // The winner counts as well as the level: when two sources send the same value and the winning
  // one changes, the grid's tint must follow.
  const bool changed =
      !lastShown_ || lastShown_->levels != merged.levels || lastShown_->winner != merged.winner;
  // Without a change the line holds; a sample a second keeps it in the window.
  const bool due =
      plot_->samples().empty() || now - plot_->samples().back().at >= std::chrono::seconds(1);
  // With steady levels and a 40 ms tick, about one call in 25 adds a sample and the others only
  // move the plot's time on. A change is sampled at once, whatever the time since the last sample.
  if (changed || due) {
    plot_->AddSample(now, merged.levels);
  } else {
    plot_->AdvanceTo(now);
  }
  // Nothing below is needed for a steady picture, so most ticks can end here without touching the
  // grid.
  if (!changed) return;
  GridLevels shown;
  shown.levels = merged.levels;
  shown.winners = merged.winner;
  if (const auto universe = monitor.Universe(chosen_->protocol, chosen_->number)) {
    for (const monitor::SourceView& source : universe->sources) {
      // The names go in the universe's source order, the same order that gives ShowSources its
      // rows and their tints.
      shown.sources.push_back(SourceName(source));
    }
  }
  grid_->Show(std::move(shown));
  lastShown_ = merged;
}

void DmxMonitorDialog::ShowSources(const monitor::UniverseView& universe) {
  // Drops the rows of sources that are gone; the remaining rows are overwritten by position, not
  // matched to a source.
  sources_->setRowCount(static_cast<int>(universe.sources.size()));
  for (std::size_t i = 0; i < universe.sources.size(); ++i) {
    const monitor::SourceView& source = universe.sources[i];
    const int row = static_cast<int>(i);
    const QString cells[kSourceColumnCount] = {
        SourceName(source),
        AddressText(source.address),
        source.priority ? QString::number(*source.priority) : QString(),
        QString::number(source.packets),
        QString::number(source.rate, 'f', 1),
        QString::number(source.sequenceErrors),
        QString::number(source.malformed),
        SourceStateText(source)};
    for (int column = 0; column < kSourceColumnCount; ++column) {
      QTableWidgetItem* item = sources_->item(row, column);
      // Cells are made the first time a row is used and then reused; the table owns them once set.
      if (!item) {
        item = new QTableWidgetItem;
        sources_->setItem(row, column, item);
      }
      item->setText(cells[column]);
    }
    // The source's colour, as its cells in the grid and its legend show it.
    sources_->item(row, kSourceName)->setBackground(SourceTint(row));
    // Fixed to black, so that the text does not take the theme's colour over the tint.
    sources_->item(row, kSourceName)->setForeground(Qt::black);
  }
}

// Only selects the row; OnSelectionChanged then makes the choice and refreshes, as for a click. A
// universe the model does not hold is ignored.
void DmxMonitorDialog::Choose(monitor::Protocol protocol, std::uint16_t number) {
  const int row = model_->RowOf(protocol, number);
  if (row < 0) return;
  universes_->selectRow(proxy_->mapFromSource(model_->index(row, 0)).row());
}

// Finds the chosen universe's row again after a refresh, since new universes or a new sort order
// can move it. If the filter hides it, nothing is selected here, yet chosen_ stays and its levels
// go on being shown.
void DmxMonitorDialog::SelectRowOfChosen() {
  if (!chosen_) return;
  const int row = model_->RowOf(chosen_->protocol, chosen_->number);
  const QModelIndex shown = proxy_->mapFromSource(model_->index(row, 0));
  if (row < 0 || !shown.isValid()) return;
  // A row already selected is left alone, so the refresh does not move the current cell within it.
  if (universes_->selectionModel()->isRowSelected(shown.row(), {})) return;
  universes_->selectRow(shown.row());
}

void DmxMonitorDialog::OnSelectionChanged() {
  if (selecting_) return;
  const QModelIndexList rows = universes_->selectionModel()->selectedRows();
  // An emptied selection keeps the last choice instead of clearing the levels.
  if (rows.isEmpty()) return;
  // The view's row is a place in the sorted and filtered list; it must be mapped back before it
  // can index the model's universes.
  const int row = proxy_->mapToSource(rows.front()).row();
  if (row < 0 || row >= static_cast<int>(model_->universes().size())) return;
  const monitor::UniverseView& universe = model_->universes()[static_cast<std::size_t>(row)];
  const Chosen chosen{universe.protocol, universe.number};
  // Choosing the same universe again must not wipe the plot's history.
  if (chosen_ == chosen) return;
  chosen_ = chosen;
  // Forgetting the last merge makes the next RefreshLevels count as a change, so the grid is
  // redrawn even if both universes have equal levels. The plot is cleared because its samples
  // belong to the previous universe. Both come before the refresh, which adds the first new
  // sample.
  lastShown_.reset();
  plot_->Clear();
  RefreshTables();
}

}  // namespace varnok
