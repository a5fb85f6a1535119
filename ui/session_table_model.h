#pragma once

// The session table's rows as a Qt item model: dash rows with their session rows beneath
// (grouped view) or one flat list (time view), the tree column plus the eight data columns in
// their underlying order. A rebuild replaces every row at once (set_rows); a transfer changes
// single rows in place (apply_update). Row values change at once, but the repaint notices of
// all updates that arrive in one turn of the event loop go out together, one dataChanged per
// run of neighbouring rows: ten dashes ticking progress every chunk must not repaint the
// table once per chunk. While ticks keep coming, the notices go out at most once per
// FLUSH_INTERVAL_MS: a repaint per turn would still be hundreds per second.

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>

#include "collect/events.h"
#include "collect/table_view.h"

namespace zek {

class SessionTableModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // Data roles beyond Qt's own.
  enum Role {
    RowKeyRole = Qt::UserRole + 1,  // row key of a session row, address of a dash row
    IpRole,                         // the dash's address
    IsDeviceRole,                   // a dash row of the grouped view
    TagsRole,                       // the row's tags (QStringList)
    OpenRole,                       // dash rows: shown expanded after a rebuild
  };

  // Model column 0 is the tree column; data column c (TableColumn) is model column c + 1.
  static constexpr int TREE_COLUMN = 0;
  // Shortest time between two rounds of notices while updates keep arriving (25 a second is
  // smooth for a progress bar and leaves the window thread free).
  static constexpr int FLUSH_INTERVAL_MS = 40;
  static int model_column(TableColumn column) { return static_cast<int>(column) + 1; }

  struct Hooks {
    // A row update said "downloaded": this session was downloaded during this run (the
    // window keeps it so later rebuilds show it as new).
    std::function<void(const std::string& ip, const std::string& filename)> fresh_download;
  };

  explicit SessionTableModel(QObject* parent = nullptr);
  SessionTableModel(Hooks hooks, QObject* parent = nullptr);
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // Replaces every row; `rows` in display order as build_table_rows gives them (a session
  // row names its dash row in `parent`).
  void set_rows(const std::vector<TableRow>& rows);
  // Changes one session row in place; a key without a row is dropped silently.
  void apply_update(const RowUpdate& update);
  // Sends the pending repaint notices now (otherwise the next event-loop turn does, or the
  // end of the flush interval when the last round went out less than it ago).
  void flush_updates();
  // Off: every update notifies at once (the unmerged baseline of the benchmark).
  void set_merge_updates(bool on) { merge_ = on; }
  // The shortest time between two rounds of notices; 0 merges within one turn only.
  void set_flush_interval_ms(int ms) { flush_interval_ms_ = ms; }

  // Index (tree column) of a session row / a dash row; invalid when there is none.
  QModelIndex index_of_key(const std::string& row_key) const;
  QModelIndex index_of_device(const std::string& ip) const;
  // The row behind an index, or null.
  const TableRow* row_at(const QModelIndex& index) const;
  // Session rows currently shown under a dash row (the device menu's count).
  std::size_t shown_sessions_under(const std::string& ip) const;
  std::size_t session_row_count() const { return file_rows_.size(); }
  bool has_file_row(const std::string& row_key) const { return file_rows_.count(row_key); }
  bool has_device_node(const std::string& ip) const { return device_nodes_.count(ip); }

  // Heading and cell alignment of a model column.
  static QString heading(int column);
  static Qt::Alignment alignment(int column);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Node {
    TableRow row;
    int parent = -1;   // node number of the dash row, -1 at the top
    int position = 0;  // row number within its parent
    std::vector<int> children;
  };

  // The one place a state word becomes a cell text and a tag.
  void apply_state(Node& node, const RowUpdate& update);
  void mark_changed(int node);
  QModelIndex index_of_node(int node, int column = TREE_COLUMN) const;
  const Node* node_at(const QModelIndex& index) const;

  Hooks hooks_;
  std::vector<Node> nodes_;
  std::vector<int> top_;
  std::unordered_map<std::string, int> file_rows_;
  std::unordered_map<std::string, int> device_nodes_;
  std::unordered_set<int> changed_;
  QTimer flush_timer_;
  QElapsedTimer last_flush_;
  int flush_interval_ms_ = FLUSH_INTERVAL_MS;
  bool merge_ = true;
  // The row fonts of the state tags, made once per rebuild rather than per painted cell.
  mutable std::unordered_map<std::string, QFont> fonts_;
};

}  // namespace zek
