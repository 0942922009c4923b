// The rig table's rows over node records: added as nodes answer, changed in
// place on later refreshes (never a reset), kept and greyed when a node stops
// answering, both rows red when two nodes share an address or a MAC.
#include "ui/rig_table_model.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSortFilterProxyModel>

#include "ui/rig_rows_found.h"
#include "ui/ui_test_support.h"

namespace varnok {
namespace {

rig::NodeRecord Node(std::uint8_t macLast, Ipv4 address, const std::string& name = "Zoridu") {
  rig::NodeRecord node;
  node.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, macLast};
  node.address = address;
  SettingsReply settings;
  settings.mac = node.mac;
  settings.anPort = 6454;
  node.settings = settings;
  ArtPollReplyInfo poll;
  poll.versionHigh = 1;
  poll.versionLow = 5;
  poll.longName = name;
  poll.universe = 3;
  node.poll = poll;
  node.outputs = OutputsReply{0x05, 0, 0};
  AutoPatchReply autoPatch;
  autoPatch.firmwareMajor = 1;
  autoPatch.firmwareMinor = 0x07;
  autoPatch.settings.modes = 0x21;
  node.autoPatch = autoPatch;
  return node;
}

// Another maker's node: two binds, the second with an output and an input.
rig::ArtNetNode Standard(std::uint8_t macLast, Ipv4 address) {
  rig::ArtNetNode node;
  node.mac = {0x02, 0x00, 0x00, 0x00, 0x00, macLast};
  node.address = address;
  node.shortName = "Dimmer";
  node.longName = "Dimmer rack by another maker";
  node.versionHigh = 2;
  node.versionLow = 0x20;
  node.ports = {{1, 1, true, 0x001, false}, {2, 1, true, 0x112, true}, {2, 2, false, 0x110, false}};
  return node;
}

constexpr Ipv4 kFirst = 0x7F000002;   // 127.0.0.2
constexpr Ipv4 kSecond = 0x7F000003;  // 127.0.0.3

// Counts what the model tells its views.
struct Signals {
  explicit Signals(RigTableModel& model) {
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       inserted += last - first + 1;
                       ++inserts;
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++layouts; });
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [this](const QModelIndex& from, const QModelIndex&) { changedRows.push_back(from.row()); });
  }
  int resets = 0, inserted = 0, removed = 0, layouts = 0;
  int inserts = 0;  // signals, each of one or more rows
  std::vector<int> changedRows;
};

class RigTableModelTest : public test::ApplicationTest {
 protected:
  QString Cell(int row, int column) { return model_.index(row, column).data().toString(); }
  void Refresh(const std::vector<rig::NodeRecord>& nodes) {
    model_.BeginRefresh();
    for (const rig::NodeRecord& node : nodes) model_.Seen(node, now_);
    model_.EndRefresh(test::FoundRows(model_));
  }
  RigTableModel model_;
  QDateTime now_ = QDateTime(QDate(2026, 12, 16), QTime(15, 30, 0));
};

TEST_F(RigTableModelTest, RowsAreAddedAsNodesAnswerWithEveryField) {
  Signals seen(model_);
  model_.BeginRefresh();
  model_.Seen(Node(0x10, kFirst, "Stage left"), now_);
  EXPECT_EQ(model_.rowCount(), 1) << "a row appears while the refresh still runs";
  model_.Seen(Node(0x11, kSecond), now_);
  model_.EndRefresh(test::FoundRows(model_));

  ASSERT_EQ(model_.rowCount(), 2);
  EXPECT_EQ(seen.inserted, 2);
  EXPECT_EQ(seen.resets, 0);
  const std::vector<QString> expected = {
      "00:50:C2:00:00:10", "Zoridu", "127.0.0.2", "Stage left", "1.07", "6454",
      "0:0:3 (3)",         "1,3",    "1 / 2",     "online",     ""};
  ASSERT_EQ(expected.size(), std::size_t(RigTableModel::kColumnCount));
  for (int column = 0; column < RigTableModel::kColumnCount; ++column) {
    EXPECT_EQ(Cell(0, column), expected[column])
        << RigTableModel::ColumnTitle(column).toStdString();
  }
}

TEST_F(RigTableModelTest, ALaterRefreshChangesRowsInPlace) {
  Refresh({Node(0x10, kFirst, "Before"), Node(0x11, kSecond)});
  Signals seen(model_);
  // The first node now answers with another name, the second from another address.
  Refresh({Node(0x10, kFirst, "After"), Node(0x11, 0x7F000009)});

  EXPECT_EQ(seen.resets, 0);
  EXPECT_EQ(seen.inserted, 0);
  EXPECT_EQ(seen.removed, 0);
  EXPECT_EQ(seen.layouts, 0);
  ASSERT_EQ(model_.rowCount(), 2);
  EXPECT_EQ(Cell(0, RigTableModel::kName), "After");
  EXPECT_EQ(Cell(1, RigTableModel::kIp), "127.0.0.9") << "a node that moved keeps its row";
  EXPECT_EQ(Cell(1, RigTableModel::kState), "online");
  EXPECT_NE(std::find(seen.changedRows.begin(), seen.changedRows.end(), 0), seen.changedRows.end());
  EXPECT_NE(std::find(seen.changedRows.begin(), seen.changedRows.end(), 1), seen.changedRows.end());
}

// A thousand answers are told to the views in a few batches, not one each:
// a screen reader's bridge works through every change it hears of.
TEST_F(RigTableModelTest, AThousandNodeRefreshIsToldInBatches) {
  constexpr int kNodes = 1000;
  std::vector<rig::NodeRecord> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(Node(0, 0x0A000000u + static_cast<Ipv4>(i)));
    nodes.back().mac[4] = static_cast<std::uint8_t>(i >> 8);
    nodes.back().mac[5] = static_cast<std::uint8_t>(i);
  }
  Signals seen(model_);
  model_.BeginRefresh();
  for (const rig::NodeRecord& node : nodes) model_.Seen(node, now_);
  EXPECT_EQ(model_.rowCount(), 1) << "the first answer is shown at once, the rest in a batch";
  EXPECT_EQ(model_.Row(kNodes - 1).record.address, nodes.back().address) << "known at once";
  model_.EndRefresh(test::FoundRows(model_));
  EXPECT_EQ(model_.rowCount(), kNodes);
  EXPECT_EQ(seen.inserted, kNodes);
  EXPECT_LE(seen.inserts, 2);
  EXPECT_EQ(seen.resets, 0);

  // Again, every row changed in place; then half of them silent.
  seen.changedRows.clear();
  nodes.front().poll->longName = "Renamed";
  Refresh(nodes);
  EXPECT_LE(seen.changedRows.size(), 3u);
  EXPECT_EQ(Cell(0, RigTableModel::kName), "Renamed");
  seen.changedRows.clear();
  Refresh(std::vector<rig::NodeRecord>(nodes.begin(), nodes.begin() + kNodes / 2));
  EXPECT_LE(seen.changedRows.size(), 3u);
  EXPECT_EQ(Cell(kNodes - 1, RigTableModel::kState).left(13), "not answering");
  EXPECT_EQ(seen.inserts, 2) << "no rows added by the later refreshes";
  EXPECT_EQ(seen.resets + seen.removed + seen.layouts, 0);
}

// Answers that keep coming are shown every kBatchMs, the views never told
// of a row they cannot read yet.
TEST_F(RigTableModelTest, AnswersArrivingOverTimeAreShownByTheBatchTimer) {
  Signals seen(model_);
  model_.BeginRefresh();
  model_.Seen(Node(0x10, kFirst), now_);
  model_.Seen(Node(0x11, kSecond), now_);
  model_.SetResult(1, QStringLiteral("waiting"));  // not shown yet: no signal
  EXPECT_EQ(model_.rowCount(), 1);
  EXPECT_EQ(seen.changedRows.size(), 0u);
  QDeadlineTimer deadline(10000);
  while (model_.rowCount() < 2 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(model_.rowCount(), 2) << "shown before the refresh ends";
  EXPECT_EQ(Cell(1, RigTableModel::kProgress), "waiting");
  model_.EndRefresh(test::FoundRows(model_));
  EXPECT_EQ(seen.inserted, 2);
}

TEST_F(RigTableModelTest, ANodeThatStopsAnsweringStaysGreyedWithItsLastSeenTime) {
  Refresh({Node(0x10, kFirst), Node(0x11, kSecond)});
  now_ = now_.addSecs(10);
  Refresh({Node(0x11, kSecond)});

  ASSERT_EQ(model_.rowCount(), 2);
  EXPECT_EQ(Cell(0, RigTableModel::kState), "not answering (last seen 2026-12-16 15:30:00)");
  EXPECT_EQ(Cell(0, RigTableModel::kMac), "00:50:C2:00:00:10") << "its fields stay";
  const QBrush grey =
      model_.index(0, RigTableModel::kName).data(Qt::ForegroundRole).value<QBrush>();
  EXPECT_EQ(grey.color(), QPalette().brush(QPalette::Disabled, QPalette::Text).color());
  EXPECT_FALSE(model_.index(1, 0).data(Qt::ForegroundRole).isValid())
      << "the answering row is not greyed";

  Refresh({Node(0x10, kFirst), Node(0x11, kSecond)});
  EXPECT_EQ(Cell(0, RigTableModel::kState), "online") << "it comes back";
  EXPECT_EQ(model_.rowCount(), 2);
}

TEST_F(RigTableModelTest, TwoNodesWithOneAddressOrOneMacAreBothMarked) {
  struct Case {
    const char* what;
    rig::NodeRecord first, second;
    const char* state;
    const char* firstTip;  // it names the other device
  };
  const Case cases[] = {
      {"one address, two MACs", Node(0x10, kFirst), Node(0x11, kFirst), "duplicate address",
       "127.0.0.2 also answers as 00:50:C2:00:00:11 (Zoridu node)"},
      {"one MAC, two addresses", Node(0x10, kFirst), Node(0x10, kSecond), "duplicate MAC",
       "00:50:C2:00:00:10 also answers from 127.0.0.3 (Zoridu node)"},
  };
  for (const Case& c : cases) {
    RigTableModel model;
    model.BeginRefresh();
    model.Seen(c.first, now_);
    model.Seen(c.second, now_);
    model.EndRefresh(test::FoundRows(model));
    ASSERT_EQ(model.rowCount(), 2) << c.what << ": both rows are shown";
    for (int row = 0; row < 2; ++row) {
      EXPECT_EQ(model.index(row, RigTableModel::kState).data().toString(), c.state) << c.what;
      EXPECT_EQ(
          model.index(row, RigTableModel::kMac).data(Qt::ForegroundRole).value<QBrush>().color(),
          QColor(Qt::red))
          << c.what;
    }
    EXPECT_EQ(model.index(0, RigTableModel::kName).data(Qt::ToolTipRole).toString(), c.firstTip);
    // The clash is resolved: the next refresh clears the mark.
    model.BeginRefresh();
    model.Seen(c.first, now_);
    model.EndRefresh(test::FoundRows(model));
    EXPECT_EQ(model.index(0, RigTableModel::kState).data().toString(), "online") << c.what;
    EXPECT_EQ(model.index(1, RigTableModel::kState).data().toString().left(13), "not answering")
        << c.what;
  }
}

TEST_F(RigTableModelTest, ProgressShowsPercentThenResultAndActivityWinsOverOnline) {
  Refresh({Node(0x10, kFirst)});
  Signals seen(model_);
  model_.SetActivity(0, RigActivity::kUpdating);
  model_.SetPercent(0, 42);
  EXPECT_EQ(Cell(0, RigTableModel::kState), "updating");
  EXPECT_EQ(Cell(0, RigTableModel::kProgress), "42 %");
  EXPECT_EQ(model_.index(0, RigTableModel::kProgress).data(RigTableModel::kPercentRole).toInt(),
            42);
  model_.SetResult(0, "flash-error");
  model_.SetActivity(0, RigActivity::kInBootloader);
  EXPECT_EQ(Cell(0, RigTableModel::kProgress), "flash-error");
  EXPECT_FALSE(
      model_.index(0, RigTableModel::kProgress).data(RigTableModel::kPercentRole).isValid());
  EXPECT_EQ(Cell(0, RigTableModel::kState), "in bootloader");
  // A refresh in which it does not answer leaves it in its bootloader.
  Refresh({});
  EXPECT_EQ(Cell(0, RigTableModel::kState), "in bootloader");
  EXPECT_EQ(seen.resets, 0);
}

TEST_F(RigTableModelTest, AddressesSortAsNumbers) {
  Refresh({Node(0x10, 0x7F00000A), Node(0x11, 0x7F000002)});  // .10 before .2
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model_);
  proxy.setSortRole(RigTableModel::kSortRole);
  proxy.sort(RigTableModel::kIp);
  EXPECT_EQ(proxy.index(0, RigTableModel::kIp).data().toString(), "127.0.0.2");
  EXPECT_EQ(proxy.index(1, RigTableModel::kIp).data().toString(), "127.0.0.10");
}

TEST_F(RigTableModelTest, AnArtNetNodesRowShowsItsKindNamesAndPortsAndLeavesOurColumnsEmpty) {
  model_.BeginRefresh();
  model_.Seen(Node(0x10, kFirst), now_);
  const int row = model_.SeenArtNetNode(Standard(0x20, kSecond), now_);
  model_.EndRefresh(test::FoundRows(model_));
  const std::vector<QString> expected = {"02:00:00:00:00:20",
                                         "Art-Net",
                                         "127.0.0.3",
                                         "Dimmer",
                                         "2.20",
                                         "",
                                         "out 0:0:1 (1), out 1:1:2 (274), in 1:1:0 (272)",
                                         "",
                                         "",
                                         "online",
                                         ""};
  ASSERT_EQ(expected.size(), std::size_t(RigTableModel::kColumnCount));
  for (int column = 0; column < RigTableModel::kColumnCount; ++column) {
    EXPECT_EQ(Cell(row, column), expected[column])
        << RigTableModel::ColumnTitle(column).toStdString();
  }
  EXPECT_EQ(model_.index(row, RigTableModel::kName).data(Qt::ToolTipRole).toString(),
            "Dimmer rack by another maker");
  EXPECT_EQ(Cell(0, RigTableModel::kKind), "Zoridu");

  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model_);
  proxy.setFilterKeyColumn(-1);
  proxy.setFilterFixedString("Art-Net");
  EXPECT_EQ(proxy.rowCount(), 1);
  proxy.setFilterFixedString(QString());
  proxy.setSortRole(RigTableModel::kSortRole);
  proxy.sort(RigTableModel::kKind, Qt::DescendingOrder);
  EXPECT_EQ(proxy.index(0, RigTableModel::kKind).data().toString(), "Zoridu");
}

TEST_F(RigTableModelTest, ArtNetRowsAreKeptApartFromOursAndByAddressWhenTheirMacIsZero) {
  rig::ArtNetNode first = Standard(0, kFirst), second = Standard(0, kSecond);
  first.mac = second.mac = Mac{};
  model_.BeginRefresh();
  model_.SeenArtNetNode(first, now_);
  model_.SeenArtNetNode(second, now_);
  model_.EndRefresh(test::FoundRows(model_));
  ASSERT_EQ(model_.rowCount(), 2);
  EXPECT_EQ(Cell(0, RigTableModel::kState), "online") << "a zero MAC is no shared MAC";
  EXPECT_EQ(Cell(1, RigTableModel::kState), "online");
  EXPECT_FALSE(model_.HasZoriduRow(Mac{}));

  // One of ours and an Art-Net node answering with one MAC at one address:
  // two rows, the lookup for ours never takes the standard one.
  rig::ArtNetNode twin = Standard(0x10, 0x7F000009);
  twin.mac = Node(0x10, 0).mac;
  model_.BeginRefresh();
  model_.SeenArtNetNode(twin, now_);
  const int ours = model_.Seen(Node(0x10, 0x7F000009), now_);
  model_.EndRefresh(test::FoundRows(model_));
  EXPECT_EQ(ours, 3);
  EXPECT_EQ(model_.FindRow(twin.mac, twin.address), ours);
  EXPECT_TRUE(model_.HasZoriduRow(twin.mac));

  // A change that moved an Art-Net node: the same row, at its new address.
  twin.address = 0x7F00000A;
  model_.UpdateArtNet(2, twin);
  EXPECT_EQ(Cell(2, RigTableModel::kIp), "127.0.0.10");
  model_.BeginRefresh();
  EXPECT_EQ(model_.SeenArtNetNode(twin, now_), 2);
  model_.EndRefresh(test::FoundRows(model_));
}

// The Firmware column shows the firmware as the main window's "Fw Ver" line
// does (its AutoPatch reply, hex major); the Art-Net reply's own version of
// our node is only in the tooltip, named as such.
TEST_F(RigTableModelTest, TheFirmwareColumnShowsTheVersionAsTheMainWindowDoes) {
  struct Case {
    std::uint8_t major, minor;
    const char* text;
  };
  for (const Case& c :
       {Case{1, 0x07, "1.07"}, Case{0x0A, 0x10, "A.10"}, Case{0x12, 0x05, "12.05"}}) {
    SCOPED_TRACE(c.text);
    RigTableModel model;
    rig::NodeRecord ours = Node(0x10, kFirst);
    ours.autoPatch->firmwareMajor = c.major;
    ours.autoPatch->firmwareMinor = c.minor;
    ours.poll->versionHigh = 2;
    ours.poll->versionLow = 0x14;
    rig::ArtNetNode theirs = Standard(0x20, kSecond);
    theirs.versionHigh = c.major;
    theirs.versionLow = c.minor;
    model.BeginRefresh();
    const int ourRow = model.Seen(ours, now_);
    const int theirRow = model.SeenArtNetNode(theirs, now_);
    model.EndRefresh(test::FoundRows(model));
    EXPECT_EQ(model.index(ourRow, RigTableModel::kFirmware).data().toString(), c.text);
    EXPECT_EQ(model.index(theirRow, RigTableModel::kFirmware).data().toString(), c.text);
    EXPECT_EQ(model.index(ourRow, RigTableModel::kFirmware).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Firmware %1\nArt-Net reply version 2.14").arg(c.text));
  }
  // Without an AutoPatch reply the firmware is unknown, whatever the Art-Net reply says.
  rig::NodeRecord unread = Node(0x10, kFirst);
  unread.autoPatch.reset();
  Refresh({unread});
  EXPECT_EQ(Cell(0, RigTableModel::kFirmware), "");
  EXPECT_EQ(model_.index(0, RigTableModel::kFirmware).data(Qt::ToolTipRole).toString(),
            "Art-Net reply version 1.05");
}

// One universe form in every row (Net:Sub-Net:Universe and the number); a
// row of many ports holds them all in its tooltip, one a line, even when
// the row is in doubt.
TEST_F(RigTableModelTest, UniversesAreNetSubNetUniverseWithTheNumberAndWholeInTheTooltip) {
  rig::NodeRecord ours = Node(0x10, kFirst);
  ours.poll->universe = 0x0105;
  rig::ArtNetNode theirs = Standard(0x20, kSecond);
  model_.BeginRefresh();
  const int ourRow = model_.Seen(ours, now_);
  const int theirRow = model_.SeenArtNetNode(theirs, now_);
  model_.EndRefresh(test::FoundRows(model_));
  const auto tip = [this](int row) {
    return model_.index(row, RigTableModel::kUniverse).data(Qt::ToolTipRole).toString();
  };
  EXPECT_EQ(Cell(ourRow, RigTableModel::kUniverse), "1:0:5 (261)");
  EXPECT_EQ(tip(ourRow), "1:0:5 (261)");
  EXPECT_EQ(Cell(theirRow, RigTableModel::kUniverse),
            "out 0:0:1 (1), out 1:1:2 (274), in 1:1:0 (272)");
  EXPECT_EQ(tip(theirRow), "out 0:0:1 (1)\nout 1:1:2 (274)\nin 1:1:0 (272)");

  // Another of our nodes on the Art-Net node's address: the whole text, then why.
  model_.BeginRefresh();
  model_.Seen(ours, now_);
  model_.Seen(Node(0x11, kSecond), now_);
  model_.SeenArtNetNode(theirs, now_);
  model_.EndRefresh(test::FoundRows(model_));
  ASSERT_FALSE(model_.Row(theirRow).clashes.empty());
  EXPECT_TRUE(tip(theirRow).startsWith("out 0:0:1 (1)\nout 1:1:2 (274)\nin 1:1:0 (272)\n\n"))
      << tip(theirRow).toStdString();
  EXPECT_TRUE(
      tip(theirRow).endsWith(QString::fromStdString(model_.Row(theirRow).clashes.front().text)))
      << tip(theirRow).toStdString();
}

// A host that answered discovery and nothing after it has a row that says so,
// with the reason, instead of "online" beside empty cells.
TEST_F(RigTableModelTest, ANodeThatAnsweredOnlyDiscoveryIsMarkedNotReadWithTheReason) {
  struct Case {
    std::string readFailure;
    std::vector<std::string> unanswered;
    const char* state;
  };
  const Case cases[] = {
      {"no answer", {"settings request"}, "not read: settings request: no answer"},
      {"unreachable (no route to host)",
       {"settings request"},
       "not read: settings request: unreachable (no route to host)"},
      {"answered as 00:50:C2:00:00:99, another device on this address",
       {"settings request"},
       "not read: settings request: answered as 00:50:C2:00:00:99, another device on this "
       "address"},
      {"", {}, "not read"},
  };
  for (const Case& c : cases) {
    rig::NodeRecord node;
    node.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
    node.address = kFirst;
    node.readFailure = c.readFailure;
    node.unanswered = c.unanswered;
    model_.BeginRefresh();
    const int row = model_.Seen(node, now_);
    model_.EndRefresh(test::FoundRows(model_));
    EXPECT_EQ(Cell(row, RigTableModel::kState).toStdString(), c.state);
  }
  // Read in full at the next refresh, it is online again.
  Refresh({Node(0x10, kFirst)});
  EXPECT_EQ(Cell(0, RigTableModel::kState), "online");
}

}  // namespace
}  // namespace varnok
