// The DMX monitor as a screen reader reads it. The whole program's main
// window opens the monitor from its Monitor menu, the monitor hears the sACN
// and ArtDmx the test sends on the loopback, a universe is selected, and a
// separate AT-SPI client (read_accessible_tree.py) reads the universes table
// and the level grid over the accessibility bus, as Orca does. Runs under
// scripts/a11y-session inside scripts/private-net.
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "a11y/accessible_tree_reader.h"
#include "a11y/run_events_until.h"
#include "monitor/loopback_sender.h"
#include "monitor/sacn_sender.h"
#include "net/network_interfaces.h"
#include "ui/config_app.h"
#include "ui/dmx_monitor_dialog.h"
#include "ui/dmx_monitor_feed.h"
#include "ui/dmx_monitor_host.h"
#include "ui/dmx_universe_table_model.h"
#include "ui/level_grid_model.h"
#include "ui/qt_settings_window.h"
#include "ui/ui_test_support.h"
#include "ui/window_menu.h"

namespace varnok {
namespace {

using monitor::testing::ArtDmx;
using monitor::testing::SacnSource;
using Model = DmxUniverseTableModel;

// Ports of this test's own, away from 9999, 6454, 5568 and the other tests'.
constexpr PortConfig kPorts{24970, 24454, 24455, 24568};
constexpr auto kLongWait = std::chrono::seconds(60);

using Sender = monitor::testing::LoopbackSender;

class DmxMonitorOverAtSpi : public test::ApplicationTest {
 protected:
  void SetUp() override {
    // The program broadcasts as it starts: only where nothing but the
    // loopback can carry it.
    for (const NetworkInterface& interface : ReadNetworkInterfaces()) {
      if (interface.name != "lo") GTEST_SKIP() << "run inside scripts/private-net";
    }
    folder_ =
        std::filesystem::temp_directory_path() / ("varnok-a11y-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder_.string()));
    app_ = std::make_unique<ConfigApp>(kPorts, (folder_ / "Varnok.cfg").string());
    ASSERT_TRUE(app_->Start());
    app_->window().show();
  }
  void TearDown() override {
    app_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  DmxMonitorDialog& OpenMonitorFromTheMenu() {
    app_->monitor().menu().showAction()->trigger();
    DmxMonitorDialog* dialog = app_->monitor().dialog();
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }
  bool HeardPackets(std::uint64_t packets) {
    return a11y::RunEventsUntil(
        [&] {
          std::uint64_t heard = 0;
          for (const auto& universe : app_->monitor().feed()->monitor().Universes()) {
            heard += universe.packets;
          }
          return heard >= packets;
        },
        kLongWait);
  }

  std::filesystem::path folder_;
  std::unique_ptr<ConfigApp> app_;
};

QString Cell(const QJsonObject& table, int row, int column, const char* field) {
  return table[QStringLiteral("cells")][row][column][QLatin1String(field)].toString();
}
std::string CellText(const QJsonObject& table, int row, int column, const char* field) {
  return Cell(table, row, column, field).toStdString();
}

// What a reader speaks for a cell: its name, then its description.
QString Spoken(const QJsonObject& table, int row, int column) {
  const QString name = Cell(table, row, column, "name");
  const QString description = Cell(table, row, column, "description");
  return description.isEmpty() ? name : name + QStringLiteral(". ") + description;
}

TEST_F(DmxMonitorOverAtSpi, UniversesAndLevelCellsReadOverTheAccessibilityBus) {
  ASSERT_TRUE(a11y::RunEventsUntil([] { return QAccessible::isActive(); }, kLongWait))
      << "no accessibility bridge: run this binary through scripts/a11y-session";
  DmxMonitorDialog& dialog = OpenMonitorFromTheMenu();
  ASSERT_EQ(app_->monitor().feed()->Problems(), "");

  Sender desk, backup, sacnA, sacnB, sacnLow;
  // Art-Net 0:1:2 (18) from two desks: a conflict.
  desk.To(kPorts.artNetLocalPort, ArtDmx(0x012, {10, 200}, 1));
  backup.To(kPorts.artNetLocalPort, ArtDmx(0x012, {50, 100}, 1));
  // sACN 7 from two sources at one priority: a conflict, the higher level
  // of each channel shown, tinted by its source.
  SacnSource a{1, 100}, b{2, 100}, low{3, 50};
  sacnA.To(kPorts.sacnPort, a.Packet(7, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}));
  sacnB.To(kPorts.sacnPort, b.Packet(7, {0, 128}));
  // sACN 9: a source at priority 50 behind one at 100.
  sacnA.To(kPorts.sacnPort, a.Packet(9, {40}));
  sacnLow.To(kPorts.sacnPort, low.Packet(9, {250}));
  ASSERT_TRUE(HeardPackets(6)) << "the monitor heard too little";
  dialog.RefreshTables();
  QSortFilterProxyModel& shown = *dialog.proxy();
  int sacn7 = -1;
  for (int row = 0; row < shown.rowCount(); ++row) {
    if (shown.index(row, Model::kProtocol).data().toString() == "sACN" &&
        shown.index(row, Model::kUniverse).data().toString() == "7") {
      sacn7 = row;
    }
  }
  ASSERT_GE(sacn7, 0);
  dialog.universes()->selectRow(sacn7);
  ASSERT_EQ(dialog.chosen(), (DmxMonitorDialog::Chosen{monitor::Protocol::kSacn, 7}));

  const a11y::TreeReading reading = a11y::ReadAccessibleTables({"Universes", "Levels"});
  ASSERT_EQ(reading.error.toStdString(), "");

  const QJsonObject universes = reading.tables[QStringLiteral("Universes")].toObject();
  EXPECT_EQ(universes["role"].toString().toStdString(), "table");
  // A reader names the window it is in by the window's title and role.
  EXPECT_EQ(universes["window"]["name"].toString().toStdString(), "DMX Monitor");
  EXPECT_EQ(universes["window"]["role"].toString().toStdString(), "frame");
  ASSERT_EQ(universes["rows"].toInt(), 3);
  ASSERT_EQ(universes["columns"].toInt(), Model::kColumnCount);
  const QJsonArray titles = universes["columnTitles"].toArray();
  for (const int column : {Model::kProtocol, Model::kUniverse, Model::kState, Model::kSources}) {
    EXPECT_EQ(titles[column].toString().toStdString(),
              dialog.universeModel()
                  .headerData(column, Qt::Horizontal, Qt::DisplayRole)
                  .toString()
                  .toStdString())
        << column;
  }
  // A row in conflict is marked in red on every cell, with a tooltip saying
  // why; a reader hears the why as the description of every cell.
  struct UniverseRow {
    const char* protocol;
    const char* universe;
    const char* state;
    const char* sources;
    const char* why;
  };
  for (const UniverseRow& expected :
       {UniverseRow{"Art-Net", "0:1:2 (18)", "conflict", "2",
                    "Two or more sources send to this port-address"},
        UniverseRow{"sACN", "7", "conflict", "2",
                    "Two or more sources at the same highest priority"},
        UniverseRow{"sACN", "9", "backed-up", "2", ""}}) {
    int row = -1;
    for (int r = 0; r < universes["rows"].toInt(); ++r) {
      if (Cell(universes, r, Model::kProtocol, "name") == expected.protocol &&
          Cell(universes, r, Model::kUniverse, "name") == expected.universe) {
        row = r;
      }
    }
    ASSERT_GE(row, 0) << expected.protocol << " " << expected.universe << " not read";
    EXPECT_EQ(CellText(universes, row, Model::kProtocol, "role"), "table cell");
    EXPECT_EQ(CellText(universes, row, Model::kState, "name"), expected.state) << expected.universe;
    EXPECT_EQ(CellText(universes, row, Model::kSources, "name"), expected.sources)
        << expected.universe;
    for (int column = 0; column < Model::kColumnCount; ++column) {
      EXPECT_EQ(CellText(universes, row, column, "description"), expected.why)
          << expected.universe << ", column " << column;
    }
  }

  const QJsonObject levels = reading.tables[QStringLiteral("Levels")].toObject();
  EXPECT_EQ(levels["role"].toString().toStdString(), "table");
  EXPECT_EQ(levels["window"]["name"].toString().toStdString(), "DMX Monitor");
  ASSERT_EQ(levels["rows"].toInt() * levels["columns"].toInt(), GridLevels::kChannels);
  const int columns = levels["columns"].toInt();
  // Every cell is named by its channel first, as a reader moving through the
  // grid needs to hear it.
  for (int channel = 1; channel <= GridLevels::kChannels; ++channel) {
    const QString name = Cell(levels, (channel - 1) / columns, (channel - 1) % columns, "name");
    const QString channelWords = QStringLiteral("Channel %1").arg(channel);
    ASSERT_TRUE(name == channelWords || name.startsWith(channelWords + QLatin1Char(':')) ||
                name.startsWith(channelWords + QLatin1Char(',')))
        << "channel " << channel << " is read as \"" << name.toStdString() << '"';
  }
  // And then its level, its percentage and the source it is from.
  struct LevelCell {
    int channel;
    const char* level;
    const char* percent;
    const char* source;  // "" where no source sends the channel
  };
  for (const LevelCell& expected :
       {LevelCell{1, "255", "100%", "Source 1 (127.0.0.1)"},
        LevelCell{2, "128", "50%", "Source 2 (127.0.0.1)"},
        LevelCell{12, "12", "5%", "Source 1 (127.0.0.1)"}, LevelCell{13, "0", "0%", ""}}) {
    const int row = (expected.channel - 1) / columns, column = (expected.channel - 1) % columns;
    const QString spoken = Spoken(levels, row, column);
    const QString afterName = spoken.mid(QStringLiteral("Channel %1").arg(expected.channel).size());
    EXPECT_TRUE(afterName.contains(
        QRegularExpression(QStringLiteral("\\b%1\\b").arg(QString::fromLatin1(expected.level)))))
        << spoken.toStdString();
    EXPECT_TRUE(afterName.contains(
        QRegularExpression(QStringLiteral("\\b%1").arg(QString::fromLatin1(expected.percent)))))
        << spoken.toStdString();
    if (*expected.source != '\0') {
      EXPECT_TRUE(afterName.contains(QString::fromLatin1(expected.source))) << spoken.toStdString();
    } else {
      EXPECT_FALSE(afterName.contains(QStringLiteral("Source"))) << spoken.toStdString();
    }
    EXPECT_EQ(CellText(levels, row, column, "role"), "table cell");
  }
}

}  // namespace
}  // namespace varnok
