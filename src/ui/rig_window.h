// The rig window: every node in one table, kept up to date by refreshes,
// and the rig-wide work (upgrade, back up, restore) on the selected rows.
// It shows and asks; the work itself is the RigOperations'.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace varnok {

class RigOperations;
class ArtNetChangeDialog;
class RigTableModel;

class RigWindow final : public QWidget {
 public:
  RigWindow(RigTableModel& model, RigOperations& operations, QWidget* parent = nullptr);
  ~RigWindow() override;

  // The selected rows, as rows of the model, in the table's order.
  std::vector<int> SelectedRows() const;

  QTableView* table() const { return table_; }
  QSortFilterProxyModel* proxy() const { return proxy_; }
  QLineEdit* filter() const { return filter_; }
  QPushButton* refreshButton() const { return refresh_; }
  QCheckBox* autoRefreshBox() const { return autoRefresh_; }
  QPushButton* upgradeButton() const { return upgrade_; }
  QPushButton* backUpButton() const { return backUp_; }
  QPushButton* restoreButton() const { return restore_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* cancelButton() const { return cancel_; }
  // An Art-Net node's actions, for one selected row of one.
  QPushButton* locateButton() const { return locate_; }
  QPushButton* renameButton() const { return rename_; }
  QPushButton* patchButton() const { return patch_; }
  QPushButton* readdressButton() const { return readdress_; }
  QPushButton* rdmButton() const { return rdm_; }
  QLabel* statusLine() const { return status_; }

  static constexpr int kAutoRefreshMs = 10000;
  // Rows a first open shows without scrolling, screen permitting.
  static constexpr int kRowsAtFirstOpen = 16;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildTable(RigTableModel& model);
  void BuildButtons();
  void UpdateButtons();
  void SaveLayout() const;
  void RestoreLayout();
  // Without a size of the user's own: wide enough for every column (the
  // columns narrowed to the screen when it is not) and tall for many rows.
  void FitToColumns();

  void OnUpgrade();
  void OnBackUp();
  void OnRestore();
  void OnOpen();
  // The one selected row when it is an Art-Net node's; -1 otherwise.
  int ArtNetRow() const;
  void OnLocate();
  void OnArtNetDialog(ArtNetChangeDialog& dialog, int row);
  void OnRename();
  void OnPatch();
  void OnReaddress();
  void OnRdmDevices();
  void OnAutoRefreshToggled(bool on);
  // A confirmed action runs now, or, when the rig has become busy while its
  // question or dialog was open (an auto refresh), once that work ends.
  void RunWhenIdle(const QString& what, std::function<void()> action);
  void RunWaitingAction();

  RigTableModel& model_;
  RigOperations& operations_;
  QTableView* table_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QCheckBox* autoRefresh_ = nullptr;
  QPushButton* upgrade_ = nullptr;
  QPushButton* backUp_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* locate_ = nullptr;
  QPushButton* rename_ = nullptr;
  QPushButton* patch_ = nullptr;
  QPushButton* readdress_ = nullptr;
  QPushButton* rdm_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* autoRefreshTimer_ = nullptr;
  std::function<void()> waitingAction_;
  bool shownBefore_ = false;
  bool fitOnShow_ = false;
  std::vector<int> usualWidths_;  // of each column, before the user's own
};

}  // namespace varnok
