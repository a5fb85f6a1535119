/*
 * Serves the rows to the view as a tree of dashes with their sessions below them. The rows live in
 * one flat list of nodes, and a model index carries its node's number there, which is how data()
 * and parent() get from an index to a row. set_rows rebuilds the list and the lookup maps.
 * apply_update finds a session by its key, rewrites its cells and reports the change, either at
 * once or gathered into a timed flush.
 */
#include "ui/session_table_model.h"

#include <algorithm>
#include <map>

#include <QFont>
#include <QStringList>

#include "collect/column_order.h"
#include "collect/session_model.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace zek {

namespace {

// This mark sits in the same tag list as the row's state, so code that looks for the state has to
// skip it.
constexpr const char* ALT_ROW = "alt_row";

// How a row's state tag looks: text colour, row background, font. Empty means the table's
// own style.
struct TagLook {
  const char* fg = nullptr;
  const char* bg = nullptr;
  const char* family = nullptr;
  double size = 0;
};

TagLook look_of(const std::string& tag) {
  // Holds palette keys, not colours; data() resolves them on each request, so the table can stay
  // static across a theme change. A short entry such as "found" sets the text colour and leaves
  // the rest null. An unlisted tag gets an empty look.
  static const std::map<std::string, TagLook, std::less<>> looks = {
      {"device_node", {"accent", "bg_tertiary", "Segoe UI Semibold", 11}},
      {"filtered_device", {"text_muted", "bg_tertiary", "Segoe UI", 11}},
      {"downloading", {"accent_glow", nullptr, "Segoe UI Semibold", 10}},
      {"converting", {"accent_glow", nullptr, "Segoe UI Semibold", 10}},
      {"found", {"accent"}},
      {"pending", {"text_secondary"}},
      {"downloaded", {"text_primary"}},
      {"downloaded_new", {"success"}},
      {"failed", {"error"}},
      {"filtered", {"text_muted"}},
  };
  auto it = looks.find(tag);
  return it == looks.end() ? TagLook{} : it->second;
}

// The row's state tag (the first one that is not the alternate-row mark).
const std::string* state_tag(const TableRow& row) {
  for (const auto& t : row.tags) {
    if (t != ALT_ROW) return &t;
  }
  return nullptr;
}

bool has_alt_row(const TableRow& row) {
  return std::find(row.tags.begin(), row.tags.end(), ALT_ROW) != row.tags.end();
}

// Screen readers get the words without the bar cells and row glyphs.
QString spoken(const QString& text) {
  // Taking out the glyphs leaves stray spaces, which simplified() removes: "▰▰▱ 66%" is read as
  // "66%".
  QString out = text;
  for (const char* glyph : {"\u25B0", "\u25B1", "\U0001F3CE", "\U0001F6AB"}) {
    out.remove(QString::fromUtf8(glyph));
  }
  return out.simplified();
}

}  // namespace

SessionTableModel::SessionTableModel(QObject* parent) : SessionTableModel(Hooks{}, parent) {}

SessionTableModel::SessionTableModel(Hooks hooks, QObject* parent)
    : QAbstractItemModel(parent), hooks_(std::move(hooks)) {
  flush_timer_.setSingleShot(true);
  flush_timer_.setInterval(0);
  connect(&flush_timer_, &QTimer::timeout, this, &SessionTableModel::flush_updates);
}

QString SessionTableModel::heading(int column) {
  if (column == TREE_COLUMN) return QString::fromUtf8(TREE_COLUMN_HEADING);
  // The tree column comes first, so the table's columns are shifted by one: model column 3 is
  // TableColumn 2.
  if (column < 1 || column > COLUMN_COUNT) return QString();
  return QString::fromUtf8(column_spec(static_cast<TableColumn>(column - 1)).heading);
}

Qt::Alignment SessionTableModel::alignment(int column) {
  Qt::Alignment h = Qt::AlignLeft;
  if (column >= 1 && column <= COLUMN_COUNT) {
    switch (column_spec(static_cast<TableColumn>(column - 1)).align) {
      case ColumnAlign::left:
        break;
      case ColumnAlign::center:
        h = Qt::AlignHCenter;
        break;
      case ColumnAlign::right:
        h = Qt::AlignRight;
        break;
    }
  }
  return h | Qt::AlignVCenter;
}

void SessionTableModel::set_rows(const std::vector<TableRow>& rows) {
  // Node numbers start again at 0, so whatever holds one is emptied together with the nodes. A
  // number left in changed_ would make the next flush report a wrong row. The reset also tells
  // views to drop their old indexes.
  beginResetModel();
  nodes_.clear();
  top_.clear();
  file_rows_.clear();
  device_nodes_.clear();
  changed_.clear();  // the reset repaints everything anyway
  flush_timer_.stop();
  fonts_.clear();  // the font scale may have changed since the last rebuild
  nodes_.reserve(rows.size());
  for (const auto& row : rows) {
    const int id = static_cast<int>(nodes_.size());
    Node node;
    node.row = row;
    // A dash must come before its sessions, because a parent is found only among the rows already
    // added. A row whose parent is empty or not found goes to the top level. For dash A with
    // sessions s1 and s2 the nodes are 0, 1 and 2, top_ holds 0, and A's children are 1 and 2 at
    // positions 0 and 1.
    auto parent = row.parent.empty() ? device_nodes_.end() : device_nodes_.find(row.parent);
    if (parent != device_nodes_.end()) {
      node.parent = parent->second;
      node.position = static_cast<int>(nodes_[parent->second].children.size());
      nodes_[parent->second].children.push_back(id);
    } else {
      node.position = static_cast<int>(top_.size());
      top_.push_back(id);
    }
    // Dashes and sessions have separate maps, so apply_update cannot hit a dash. If an id repeats,
    // the later row takes the map entry.
    if (row.is_device) {
      device_nodes_[row.id] = id;
    } else {
      file_rows_[row.id] = id;
    }
    nodes_.push_back(std::move(node));
  }
  endResetModel();
}

void SessionTableModel::apply_state(Node& node, const RowUpdate& update) {
  // The one place a row state becomes its word (cell text and tag).
  const std::string word(row_state_word(*update.status));
  // Read before the tags are replaced below, so the row keeps its alternate shade through a state
  // change.
  const bool alt = has_alt_row(node.row);
  std::string tag = word;
  // A download that finishes while the table is up is shown as "new" with its own tag, and the
  // hook is told. Other states use their word for both, and a reason is passed on only for
  // "failed".
  if (word == "downloaded") {
    node.row.values[COL_STATUS] = format_status_cell("new");
    tag = "downloaded_new";
    if (hooks_.fresh_download) hooks_.fresh_download(update.ip, update.filename);
  } else {
    node.row.values[COL_STATUS] = format_status_cell(
        word, std::nullopt, word == "failed" ? update.fail_reason : std::optional<std::string>{});
  }
  node.row.tags = {tag};
  if (alt) node.row.tags.emplace_back(ALT_ROW);
}

void SessionTableModel::apply_update(const RowUpdate& update) {
  auto it = file_rows_.find(update.row_key());
  // An update for a session that has no row in the table is dropped.
  if (it == file_rows_.end()) return;
  Node& node = nodes_[it->second];
  if (update.status) apply_state(node, update);
  for (const auto& spec : session_columns()) {
    if (!spec.live) continue;
    // A column without a value in this update returns nothing, and its cell keeps the old text.
    if (auto cell = spec.live(update)) node.row.values[spec.column] = std::move(*cell);
  }
  mark_changed(it->second);
}

void SessionTableModel::mark_changed(int node) {
  // Without merging, the whole row is reported at once, from the tree column to the last one.
  if (!merge_) {
    emit dataChanged(index_of_node(node), index_of_node(node, COLUMN_COUNT));
    return;
  }
  changed_.insert(node);
  // A running timer will pick up this node as well. Otherwise the wait is what remains of the
  // interval: with an interval of 100 ms and a flush 30 ms ago it is 70, and after 250 ms, or
  // before any flush, it is 0.
  if (flush_timer_.isActive()) return;
  const qint64 since = last_flush_.isValid() ? last_flush_.elapsed() : flush_interval_ms_;
  flush_timer_.start(static_cast<int>(std::max<qint64>(0, flush_interval_ms_ - since)));
}

void SessionTableModel::flush_updates() {
  flush_timer_.stop();
  if (changed_.empty()) return;
  last_flush_.start();
  // Group by parent, then one notice per run of neighbouring rows.
  std::map<int, std::vector<int>> by_parent;
  // Rows can be reported as a range only under the same parent, hence the grouping; top-level rows
  // share a negative parent number.
  for (int id : changed_) by_parent[nodes_[id].parent].push_back(nodes_[id].position);
  changed_.clear();
  for (auto& [parent, positions] : by_parent) {
    std::sort(positions.begin(), positions.end());
    const QModelIndex parent_index = parent < 0 ? QModelIndex() : index_of_node(parent);
    std::size_t start = 0;
    for (std::size_t i = 1; i <= positions.size(); ++i) {
      // The loop runs one step past the end to close the last run. Positions 2, 3, 4 and 7 give
      // two notices, 2 to 4 and 7 alone.
      if (i < positions.size() && positions[i] == positions[i - 1] + 1) continue;
      emit dataChanged(index(positions[start], TREE_COLUMN, parent_index),
                       index(positions[i - 1], COLUMN_COUNT, parent_index));
      start = i;
    }
  }
}

QModelIndex SessionTableModel::index_of_node(int node, int column) const {
  if (node < 0 || node >= static_cast<int>(nodes_.size())) return {};
  return createIndex(nodes_[node].position, column, static_cast<quintptr>(node));
}

const SessionTableModel::Node* SessionTableModel::node_at(const QModelIndex& index) const {
  // An index from another model is turned away, since its internal id would mean nothing here.
  if (!index.isValid() || index.model() != this) return nullptr;
  const auto id = static_cast<std::size_t>(index.internalId());
  return id < nodes_.size() ? &nodes_[id] : nullptr;
}

QModelIndex SessionTableModel::index_of_key(const std::string& row_key) const {
  auto it = file_rows_.find(row_key);
  return it == file_rows_.end() ? QModelIndex() : index_of_node(it->second);
}

QModelIndex SessionTableModel::index_of_device(const std::string& ip) const {
  auto it = device_nodes_.find(ip);
  return it == device_nodes_.end() ? QModelIndex() : index_of_node(it->second);
}

const TableRow* SessionTableModel::row_at(const QModelIndex& index) const {
  const Node* node = node_at(index);
  // The pointer leads into the node list and is valid until the next set_rows.
  return node ? &node->row : nullptr;
}

std::size_t SessionTableModel::shown_sessions_under(const std::string& ip) const {
  auto it = device_nodes_.find(ip);
  return it == device_nodes_.end() ? 0 : nodes_[it->second].children.size();
}

QModelIndex SessionTableModel::index(int row, int column, const QModelIndex& parent) const {
  // The last valid column is COLUMN_COUNT itself, as the tree column comes on top of the table's
  // own.
  if (row < 0 || column < 0 || column > COLUMN_COUNT) return {};
  const std::vector<int>* list = &top_;
  if (parent.isValid()) {
    const Node* p = node_at(parent);
    if (!p) return {};
    list = &p->children;
  }
  if (row >= static_cast<int>(list->size())) return {};
  return createIndex(row, column, static_cast<quintptr>((*list)[row]));
}

QModelIndex SessionTableModel::parent(const QModelIndex& child) const {
  const Node* node = node_at(child);
  // A negative parent number marks a top-level row, for which Qt expects an invalid index.
  return node && node->parent >= 0 ? index_of_node(node->parent) : QModelIndex();
}

int SessionTableModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(top_.size());
  // By Qt's convention only the first column of a row has children.
  if (parent.column() != TREE_COLUMN) return 0;
  const Node* node = node_at(parent);
  return node ? static_cast<int>(node->children.size()) : 0;
}

int SessionTableModel::columnCount(const QModelIndex&) const { return COLUMN_COUNT + 1; }

QVariant SessionTableModel::data(const QModelIndex& index, int role) const {
  const Node* node = node_at(index);
  if (!node) return {};
  const TableRow& row = node->row;
  const int column = index.column();
  // Evaluated only for the roles that need the text; the tree column shows the row's own text, the
  // others their cell, shifted by one.
  auto cell = [&] {
    return q(column == TREE_COLUMN ? row.text : row.values[static_cast<std::size_t>(column - 1)]);
  };
  switch (role) {
    case Qt::DisplayRole:
      return cell();
    case Qt::AccessibleTextRole:
      return spoken(cell());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(alignment(column));
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
    case Qt::FontRole: {
      const std::string* tag = state_tag(row);
      const TagLook look = tag ? look_of(*tag) : TagLook{};
      if (role == Qt::ForegroundRole) return look.fg ? QVariant(qcolor(look.fg)) : QVariant();
      if (role == Qt::FontRole) {
        if (!look.family) return {};
        // Fonts are built once per tag and kept until the next set_rows. A look with a family
        // implies that a tag was found, so the tag pointer is not null here.
        auto font = fonts_.find(*tag);
        if (font == fonts_.end()) font = fonts_.emplace(*tag, F(look.family, look.size)).first;
        return font->second;
      }
      // The state's background wins over the alternate shade, so a dash row keeps its own.
      if (look.bg) return qcolor(look.bg);
      return has_alt_row(row) ? QVariant(qcolor("bg_row_alt")) : QVariant();
    }
    case RowKeyRole:
      return q(row.id);
    case IpRole:
      return q(row.ip);
    case IsDeviceRole:
      return row.is_device;
    case TagsRole: {
      QStringList tags;
      for (const auto& t : row.tags) tags << q(t);
      return tags;
    }
    case OpenRole:
      return row.open;
    default:
      return {};
  }
}

QVariant SessionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return heading(section);
  // Headings are left-aligned throughout, even over columns whose cells are centred or
  // right-aligned.
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

Qt::ItemFlags SessionTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace zek
