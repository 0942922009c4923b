/*
 * Plans consecutive start addresses for the devices of one port and, on request, has them set and
 * read back. Any change of port, start or gap runs ShowPlan, which recomputes planned_ and fills
 * the table from it; Apply sends that same planned_, so what is sent is what was shown. While the
 * job runs, applying_ locks the inputs and keeps the plan still, because ShowResults matches the
 * answers to the rows on screen. Afterwards the results stay visible until an input changes.
 */
#include "ui/rdm_patch_sequence_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/artnet_link.h"
#include "ui/spoken_label.h"

namespace varnok {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString UidsText(const std::vector<Uid>& uids) {
  QStringList texts;
  for (const Uid& uid : uids) texts << Q(UidText(uid));
  return texts.join(QStringLiteral(", "));
}

// The flags leave out editing and dragging, so a cell can be selected and read but not changed.
// The table takes ownership of the item when it is set.
QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

}  // namespace

// The signals are connected after the widgets are filled. Adding the first port already changes
// the combo box's index, and a ShowPlan at that point would use a table and a status that do not
// exist yet.
RdmPatchSequenceDialog::RdmPatchSequenceDialog(ArtNetLink& link,
                                               std::shared_ptr<rig::RdmSurvey> survey,
                                               std::vector<rig::RdmDeviceRow> devices,
                                               const std::vector<int>& ports, QWidget* parent)
    : QDialog(parent), link_(link), survey_(std::move(survey)), devices_(std::move(devices)) {
  setWindowTitle(QStringLiteral("Address in Sequence"));
  setAccessibleName(windowTitle());

  port_ = new QComboBox(this);
  // The port number is stored as the item's data and read back from there, because the position in
  // the box need not match it: with ports 2 and 4, index 0 means port 2.
  for (const int port : ports) port_->addItem(QStringLiteral("Port %1").arg(port), port);
  port_->setAccessibleName(QStringLiteral("Port"));
  auto* portLabel = new QLabel(QStringLiteral("&Port:"), this);
  portLabel->setBuddy(port_);
  start_ = new QSpinBox(this);
  start_->setRange(1, rig::kDmxSlots);
  start_->setValue(1);
  start_->setAccessibleName(QStringLiteral("First start address"));
  auto* startLabel = new QLabel(QStringLiteral("&Start at:"), this);
  startLabel->setBuddy(start_);
  gap_ = new QSpinBox(this);
  // The largest gap is one less than the number of slots; the box starts at 0, which places
  // devices back to back.
  gap_->setRange(0, rig::kDmxSlots - 1);
  gap_->setAccessibleName(QStringLiteral("Free slots between devices"));
  auto* gapLabel = new QLabel(QStringLiteral("&Gap:"), this);
  gapLabel->setBuddy(gap_);

  // The column count relies on kResult being the last entry of Column, and the headers follow that
  // enum's order. A new column has to be added in both places.
  plan_ = new QTableWidget(0, kResult + 1, this);
  plan_->setHorizontalHeaderLabels({QStringLiteral("UID"), QStringLiteral("Label"),
                                    QStringLiteral("Footprint"), QStringLiteral("Start now"),
                                    QStringLiteral("Start planned"), QStringLiteral("Result")});
  plan_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  plan_->setSelectionBehavior(QAbstractItemView::SelectRows);
  plan_->verticalHeader()->hide();
  plan_->horizontalHeader()->setStretchLastSection(true);
  plan_->setAccessibleName(QStringLiteral("Plan"));

  status_ = NewSpokenLabel(QStringLiteral("Status"), this);
  status_->setWordWrap(true);
  apply_ = new QPushButton(QStringLiteral("&Apply"), this);
  apply_->setAccessibleName(QStringLiteral("Apply"));
  apply_->setAccessibleDescription(
      QStringLiteral("Set each device's start address as planned and read it back"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAccessibleName(QStringLiteral("Close"));

  auto* choices = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(portLabel), static_cast<QWidget*>(port_),
                     static_cast<QWidget*>(startLabel), static_cast<QWidget*>(start_),
                     static_cast<QWidget*>(gapLabel), static_cast<QWidget*>(gap_)}) {
    choices->addWidget(w);
  }
  choices->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(apply_);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choices);
  layout->addWidget(plan_, 1);
  layout->addLayout(bottom);
  resize(700, 400);

  connect(port_, &QComboBox::currentIndexChanged, this, [this] { ShowPlan(); });
  connect(start_, &QSpinBox::valueChanged, this, [this] { ShowPlan(); });
  connect(gap_, &QSpinBox::valueChanged, this, [this] { ShowPlan(); });
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  ShowPlan();
}

QString RdmPatchSequenceDialog::Status() const { return status_->text(); }

// Does not call ShowPlan, which would clear the Result column and the status just after an Apply.
// The new listing comes into use when port, start or gap next changes; until then Apply still
// sends the plan on screen.
void RdmPatchSequenceDialog::SetDevices(std::vector<rig::RdmDeviceRow> devices) {
  devices_ = std::move(devices);
}

// The dry run: what Apply would send, for the port, start and gap chosen now.
void RdmPatchSequenceDialog::ShowPlan() {
  // planned_ must not change while its answers are awaited: ShowResults finds its rows by the UIDs
  // shown and counts against the number of planned steps.
  if (applying_) return;
  const int port = port_->currentData().toInt();
  planned_ = rig::PlanSequence(rig::PatchDevicesOf(devices_, port),
                               static_cast<std::uint16_t>(start_->value()),
                               static_cast<std::uint16_t>(gap_->value()));
  plan_->setRowCount(static_cast<int>(planned_.steps.size()));
  for (int row = 0; row < static_cast<int>(planned_.steps.size()); ++row) {
    const rig::SequenceStep& step = planned_.steps[row];
    // Matches the port as well as the UID, since the listing covers all the ports and a step
    // belongs to the chosen one. A label that was not read leaves its cell empty.
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) {
      return d.port == port && d.uid == step.uid;
    });
    const QString label =
        device != devices_.end() && device->label.ok ? Q(device->label.text) : QString();
    plan_->setItem(row, kUid, Cell(Q(UidText(step.uid))));
    plan_->setItem(row, kLabel, Cell(label));
    plan_->setItem(row, kFootprint, Cell(QString::number(step.footprint)));
    // Devices whose present address is unknown are still planned and show "-" here.
    plan_->setItem(row, kBefore,
                   Cell(step.before ? QString::number(*step.before) : QStringLiteral("-")));
    plan_->setItem(row, kAfter, Cell(QString::number(step.after)));
    plan_->setItem(row, kResult, Cell(QString()));
  }
  QString text;
  // The empty plan is tested first, so a port without addressable devices gets that message
  // whatever fits says.
  if (planned_.steps.empty()) {
    text = QStringLiteral("Port %1 has no device with a footprint to address.").arg(port);
  } else if (!planned_.fits) {
    text = QStringLiteral("Nothing can be applied: %1.").arg(Q(planned_.WhyNot()));
  } else {
    // With three steps, a start of 1 and a last slot of 48 this reads "3 device(s) in slots 1 to
    // 48".
    text = QStringLiteral("Dry run: %1 device(s) in slots %2 to %3; nothing is sent until Apply.")
               .arg(planned_.steps.size())
               .arg(planned_.start)
               .arg(planned_.lastSlot);
  }
  // Added to whichever message was chosen above, so devices that take no slots are named even when
  // the plan is empty or does not fit.
  if (!planned_.noFootprint.empty()) {
    text +=
        QStringLiteral(" Left as they are (no footprint): %1.").arg(UidsText(planned_.noFootprint));
  }
  status_->setText(text);
  EnableControls();
}

// Derives every control's state from applying_ and planned_, so it must be called after either
// changes. Locking the three inputs keeps the user from starting a new plan while one is being
// applied.
void RdmPatchSequenceDialog::EnableControls() {
  const bool idle = !applying_;
  port_->setEnabled(idle);
  start_->setEnabled(idle);
  gap_->setEnabled(idle);
  apply_->setEnabled(idle && planned_.fits && !planned_.steps.empty());
}

void RdmPatchSequenceDialog::Apply() {
  // Repeats the conditions that enable the button, so a plan that is empty or does not fit is not
  // sent even if this is reached another way.
  if (applying_ || !planned_.fits || planned_.steps.empty()) return;
  applying_ = true;
  EnableControls();
  status_->setText(QStringLiteral("Addressing %1 device(s)…").arg(planned_.steps.size()));
  // Becomes null when the dialog is destroyed while devices still have to answer; the callback
  // then does nothing.
  QPointer<RdmPatchSequenceDialog> self(this);
  // The job holds the survey by reference: the callback keeps it alive
  // until the last device has answered, whoever closes what.
  rig::ApplySequence(*survey_, port_->currentData().toInt(), planned_,
                     [self, keep = survey_](const std::vector<rig::SequenceResult>& results) {
                       if (self) self->ShowResults(results);
                     });
  link_.Pump();
}

// Each device's row says what it reads back; the status counts them and
// names the devices that did not take their address.
void RdmPatchSequenceDialog::ShowResults(const std::vector<rig::SequenceResult>& results) {
  applying_ = false;
  QStringList refused;
  int confirmed = 0;
  for (const rig::SequenceResult& result : results) {
    const QString uid = Q(UidText(result.step.uid));
    // The change is built again from the planned address, as the verdict compares what was asked
    // with what the device answered.
    const QString verdict = Q(result.change.Verdict(rig::StartAddressChange(result.step.after)));
    if (result.Confirmed()) {
      ++confirmed;
    } else {
      refused << QStringLiteral("%1: %2").arg(uid, verdict);
    }
    // The row is found by its UID text and not by the position of the result, so the order in
    // which results are given does not matter.
    for (int row = 0; row < plan_->rowCount(); ++row) {
      if (plan_->item(row, kUid)->text() != uid) continue;
      const auto after = rig::StartAddressOf(result.change.after);
      // "ok" needs both a confirmed change and an address that could be decoded from the
      // read-back. Otherwise the cell shows the verdict, so no address is claimed that was not
      // read.
      plan_->setItem(
          row, kResult,
          Cell(result.Confirmed() && after ? QStringLiteral("ok, reads back %1").arg(*after)
                                           : verdict));
    }
  }
  // Counts against the planned steps rather than the results received: of three planned devices
  // with two confirmed it says "2 of 3", even if the third gave no result at all.
  QString text = QStringLiteral("%1 of %2 device(s) read back as planned")
                     .arg(confirmed)
                     .arg(planned_.steps.size());
  if (!refused.isEmpty())
    text += QStringLiteral("; not addressed: ") + refused.join(QStringLiteral("; "));
  status_->setText(text);
  // With applying_ cleared this unlocks the inputs. ShowPlan is not used for it, because it would
  // wipe the results just written.
  EnableControls();
  // Called at the very end, when Busy() is false again, so the owner may hand in a fresh listing
  // from here through SetDevices.
  if (applied) applied();
}

}  // namespace varnok
