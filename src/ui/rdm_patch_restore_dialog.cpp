/*
 * Shows a restore plan as a list of differences, has it applied on request, and then replaces the
 * list with one verdict per device. The constructor ends in ShowPlan, Apply hands the plan to a
 * job on the shared survey, and the job's callback leads to ShowResults. The plan stays in the
 * dialog throughout, so the devices left alone can be listed again beneath the results. Two flags
 * carry the state: applying_ while answers are awaited, and applied_ from then on, which makes a
 * plan usable once.
 */
#include "ui/rdm_patch_restore_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "artnet/rdm_packet.h"
#include "artnet/rdm_parameters.h"
#include "common/display_text.h"
#include "ui/artnet_link.h"
#include "ui/spoken_label.h"

namespace varnok {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString U(const Uid& uid) { return Q(UidText(uid)); }

// Pads to four hex digits: 0x2A becomes "0x002a".
QString Hex4(unsigned value) { return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')); }

// A value that could not be read from the device shows as "-", so the difference reads, for
// instance, "start address - → 1".
template <typename T>
QString NowText(const std::optional<T>& value) {
  return value ? QString::number(*value) : QStringLiteral("-");
}

QString LabelText(const std::optional<std::string>& label) {
  return label ? QStringLiteral("\"%1\"").arg(Q(DisplayTextFromLatin1(*label)))
               : QStringLiteral("-");
}

// "personality 1 → 2; start address 10 → 1; label "a" → "b""
QString Differences(const rig::RdmRestoreStep& step) {
  // A wanted value is set just for what is to change, so its presence decides whether the part
  // appears. With personality 1 now and 2 wanted, and an address of 10 now and 1 wanted, the text
  // is "personality 1 → 2; start address 10 → 1".
  QStringList parts;
  if (step.personalityWanted) {
    parts << QStringLiteral("personality %1 → %2")
                 .arg(NowText(step.personalityNow))
                 .arg(*step.personalityWanted);
  }
  if (step.startAddressWanted) {
    parts << QStringLiteral("start address %1 → %2")
                 .arg(NowText(step.startAddressNow))
                 .arg(*step.startAddressWanted);
  }
  if (step.labelWanted) {
    // Both labels are filled in by one arg call: with two calls, a "%2" inside the present label
    // would be taken for the place of the wanted one.
    parts << QStringLiteral("label %1 → %2")
                 .arg(LabelText(step.labelNow), LabelText(step.labelWanted));
  }
  return parts.join(QStringLiteral("; "));
}

// In the words of the differences shown before.
QString ChangeName(const rig::RdmChange& change) {
  switch (change.parameterId) {
    case rdm::kPidDmxStartAddress:
      return QStringLiteral("start address");
    case rdm::kPidDeviceLabel:
      return QStringLiteral("label");
    case rdm::kPidDmxPersonality:
      return QStringLiteral("personality");
    default:
      return Q(change.field);
  }
}

}  // namespace

// ShowPlan comes last because it writes to the list, the status and the button, which must exist
// by then.
RdmPatchRestoreDialog::RdmPatchRestoreDialog(ArtNetLink& link,
                                             std::shared_ptr<rig::RdmSurvey> survey,
                                             rig::RdmRestorePlan plan, const QString& file,
                                             QWidget* parent)
    : QDialog(parent), link_(link), survey_(std::move(survey)), plan_(std::move(plan)) {
  setWindowTitle(QStringLiteral("Restore Patch from %1").arg(file));
  setAccessibleName(QStringLiteral("Restore Patch"));
  lines_ = new QListWidget(this);
  lines_->setAccessibleName(QStringLiteral("Differences"));
  status_ = NewSpokenLabel(QStringLiteral("Status"), this);
  status_->setWordWrap(true);
  apply_ = new QPushButton(QStringLiteral("&Apply"), this);
  apply_->setAccessibleName(QStringLiteral("Apply"));
  apply_->setAccessibleDescription(
      QStringLiteral("Make the changes listed, personality first, and read each one back"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAccessibleName(QStringLiteral("Close"));

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(apply_);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lines_, 1);
  layout->addLayout(bottom);
  resize(700, 360);

  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  ShowPlan();
}

QStringList RdmPatchRestoreDialog::Lines() const {
  QStringList texts;
  for (int i = 0; i < lines_->count(); ++i) texts << lines_->item(i)->text();
  return texts;
}

QString RdmPatchRestoreDialog::Status() const { return status_->text(); }

// The changes first, then what will not be restored and why.
void RdmPatchRestoreDialog::ShowPlan() {
  lines_->clear();
  int changing = 0;
  for (const rig::RdmRestoreStep& step : plan_.steps) {
    // A step without changes gets no line of its own and is counted in the status instead.
    if (!step.Changes()) continue;
    ++changing;
    // The differences are filled in last, as they hold device labels: a percent sign and digit in
    // a label would otherwise be replaced by a later arg.
    lines_->addItem(
        QStringLiteral("%1 (port %2): %3").arg(U(step.uid)).arg(step.port).arg(Differences(step)));
  }
  ShowLeftAlone();
  // With five steps of which two change, the status speaks of 2 device(s) to change and 3 already
  // as the file says.
  const auto same = static_cast<int>(plan_.steps.size()) - changing;
  QString text =
      changing == 0
          ? QStringLiteral("Nothing to change")
          : QStringLiteral("%1 device(s) to change; nothing is sent until Apply").arg(changing);
  if (same > 0) text += QStringLiteral("; %1 device(s) already as the file says").arg(same);
  status_->setText(text + QLatin1Char('.'));
  apply_->setEnabled(changing > 0);
}

// Adds to the list without clearing it, so ShowPlan and ShowResults must write their own lines
// first. It reads the plan alone and therefore gives the same lines before and after Apply.
void RdmPatchRestoreDialog::ShowLeftAlone() {
  for (const Uid& uid : plan_.missingFromRig) {
    lines_->addItem(QStringLiteral("%1: in the file, missing from the rig").arg(U(uid)));
  }
  for (const auto& mismatch : plan_.modelDiffers) {
    lines_->addItem(
        QStringLiteral("%1: model %2 on the rig, %3 in the file: left alone")
            .arg(U(mismatch.uid), Hex4(mismatch.modelOnRig), Hex4(mismatch.modelInFile)));
  }
  for (const auto& [uid, why] : plan_.unreadable) {
    lines_->addItem(QStringLiteral("%1: cannot be compared: %2: left alone").arg(U(uid), Q(why)));
  }
  for (const Uid& uid : plan_.notInFile) {
    lines_->addItem(QStringLiteral("%1: on the rig, not in the file: left alone").arg(U(uid)));
  }
}

void RdmPatchRestoreDialog::Apply() {
  // applied_ is never reset: after one run the present values in the plan are out of date, and a
  // further restore needs a new plan and a new dialog.
  if (applying_ || applied_) return;
  applying_ = true;
  apply_->setEnabled(false);
  // Flag, button and status are set before the job starts, so nothing here can overwrite what
  // ShowResults writes, however early it is called.
  status_->setText(QStringLiteral("Restoring…"));
  // Becomes null when the dialog is destroyed. Results that arrive later are then dropped, while
  // the changes already asked for are not called back.
  QPointer<RdmPatchRestoreDialog> self(this);
  // The job holds the survey by reference: the callback keeps it alive.
  rig::ApplyRestore(*survey_, plan_,
                    [self, keep = survey_](const std::vector<rig::RestoreResult>& results) {
                      if (self) self->ShowResults(results);
                    });
  link_.Pump();
}

// One line per device changed: "ok" when every change read back as asked,
// else each change that did not and why.
void RdmPatchRestoreDialog::ShowResults(const std::vector<rig::RestoreResult>& results) {
  applying_ = false;
  applied_ = true;
  lines_->clear();
  int confirmed = 0;
  for (const rig::RestoreResult& result : results) {
    QStringList failed;
    for (const auto& [change, outcome] : result.changes) {
      if (!outcome.Confirmed(change)) {
        // One arg call for all three texts, since a label asked for may itself contain something
        // like "%3".
        failed << QStringLiteral("%1 → %2: %3")
                      .arg(ChangeName(change), Q(DisplayTextFromLatin1(change.asked)),
                           Q(outcome.Verdict(change)));
      }
    }
    if (result.Confirmed()) ++confirmed;
    QString verdict = result.Confirmed() ? QStringLiteral("ok") : failed.join(QStringLiteral("; "));
    // Covers a device that is not confirmed although none of its listed changes failed, for
    // example one with an empty list of changes; its line would otherwise end after the colon.
    if (verdict.isEmpty()) verdict = QStringLiteral("not confirmed");
    lines_->addItem(QStringLiteral("%1 (port %2): %3")
                        .arg(U(result.step.uid))
                        .arg(result.step.port)
                        .arg(verdict));
  }
  ShowLeftAlone();
  QString text = QStringLiteral("%1 of %2 device(s) restored and read back")
                     .arg(confirmed)
                     .arg(results.size());
  // This asks the plan, not the results: a device whose change failed already shows in the count
  // before it.
  if (!plan_.Clean()) text += QStringLiteral("; some devices of the file were not restored");
  status_->setText(text + QLatin1Char('.'));
  // Runs last, when the dialog is no longer busy and its texts are complete, so the owner's code
  // sees the final state. The test is needed because calling an empty std::function throws.
  if (applied) applied();
}

}  // namespace varnok
