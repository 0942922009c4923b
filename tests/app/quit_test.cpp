// Exit and Escape end the window at once, unless an upgrade or a restore
// runs: then they ask first, and a quit that goes ahead names the nodes it
// left behind.
#include "app/dialog_fixture.h"
#include "app/running_work.h"

namespace varnok::testing {
namespace {

using Quit = DialogFixture;

// The first list holds upgrades and the second restores, so this is three upgrades and no restore.
// The quit texts join the entries with commas exactly as they stand here.
const RunningWork kThreeUpgrading{
    {"00:50:C2:00:00:01 127.0.0.2", "00:50:C2:00:00:02 127.0.0.3", "00:50:C2:00:00:03 127.0.0.4"},
    {}};

TEST_F(Quit, EndsAtOnceWhenNothingRuns) {
  for (const int button : {ctl::kExit, ctl::kAnnulla}) {
    Start();
    dialog().SetOtherWork([] { return RunningWork{}; });
    dialog().OnClick(button);
    EXPECT_TRUE(window_.messages.empty());
    EXPECT_TRUE(window_.ended);
    EXPECT_TRUE(dialog().LeftBehind().empty());
  }
}

TEST_F(Quit, AsksWhileTheRigWindowUpgradesAndStaysOnNo) {
  // Each button needs a fresh Start: the checks expect one message and a window that has not
  // ended, so nothing may carry over from the pass before.
  for (const int button : {ctl::kExit, ctl::kAnnulla}) {
    Start();
    dialog().SetOtherWork([] { return kThreeUpgrading; });
    window_.answers = {MessageAnswer::kNo};
    dialog().OnClick(button);
    ASSERT_EQ(window_.messages.size(), 1u);
    EXPECT_EQ(window_.messages[0].text,
              "An upgrade is running on 3 nodes. Quit and leave them in their bootloader?");
    EXPECT_EQ(window_.messages[0].buttons, MessageButtons::kYesNo);
    EXPECT_TRUE(window_.messages[0].defaultNo);
    EXPECT_FALSE(window_.ended);
    EXPECT_TRUE(dialog().LeftBehind().empty());
  }
}

TEST_F(Quit, AQuitThatGoesAheadNamesTheNodesStillRunningWhenTheAnswerCame) {
  Start();
  // The callback reads this local by reference, so a call made after the answer sees two nodes
  // where the question counted three.
  RunningWork running = kThreeUpgrading;
  dialog().SetOtherWork([&running] { return running; });
  // One node finishes while the question is open.
  window_.duringMessage = [&running] { running.upgrading.pop_back(); };
  window_.answers = {MessageAnswer::kYes};
  dialog().OnClick(ctl::kAnnulla);
  EXPECT_TRUE(window_.ended);
  // The third node was popped while the box was open. A list taken before the question would still
  // name it.
  EXPECT_EQ(dialog().LeftBehind(),
            std::vector<std::string>{"Quit during an upgrade; left in their bootloader: "
                                     "00:50:C2:00:00:01 127.0.0.2, 00:50:C2:00:00:02 127.0.0.3"});
}

TEST(QuitQuestion, SaysWhatRunsOnHowManyNodes) {
  struct Case {
    RunningWork work;
    const char* question;
  };
  // The wording follows the counts: one node is left in "its" bootloader, two or more in "their"
  // bootloader. When both kinds run, each gets its own sentence and count, and the closing
  // question says "them" even for one node of each.
  const Case cases[] = {
      {kThreeUpgrading,
       "An upgrade is running on 3 nodes. Quit and leave them in their bootloader?"},
      {{{"127.0.0.2"}, {}},
       "An upgrade is running on 1 node. Quit and leave it in its bootloader?"},
      {{{}, {"a", "b"}}, "A restore is running on 2 nodes. Quit and leave them part restored?"},
      {{{"a"}, {"b"}},
       "An upgrade is running on 1 node. A restore is running on 1 node. Quit and leave them in "
       "their bootloader or part restored?"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuitQuestion(c.work), c.question);
}

}  // namespace
}  // namespace varnok::testing
