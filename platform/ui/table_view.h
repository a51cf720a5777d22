// Tables: sections of rows drawn by cells that a data source makes, with a delegate for heights,
// headers, footers, decoration and selection. The page shows the whole table, so every row has a
// cell once the table is laid out; cells are made lazily and kept until the row is reloaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "view.h"

namespace ui {

enum class TableViewStyle { Plain = 0, Grouped = 1, InsetGrouped = 2 };
enum class CellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class CellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3, DetailButton = 4 };
enum class CellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class RowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

// The cell's background shape (stand-in for a background configuration).
struct BackgroundConfiguration {
  double cornerRadius = 0;
  Color strokeColor = Color::clearColor();
  double strokeWidth = 0;
  bool operator==(const BackgroundConfiguration &) const = default;
};

class TableViewCell : public View {
 public:
  TableViewCell(CellStyle style, std::string reuseIdentifier);

  CellStyle style() const { return style_; }
  const std::string &reuseIdentifier() const { return reuseIdentifier_; }
  const std::shared_ptr<Label> &textLabel() const { return textLabel_; }
  // Null for the default style, which has no detail text.
  const std::shared_ptr<Label> &detailTextLabel() const { return detailTextLabel_; }
  const std::shared_ptr<ImageView> &imageView() const { return imageView_; }
  // Custom content goes here (text fields pinned by constraints, for instance).
  const ViewPtr &contentView() const { return contentView_; }

  CellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(CellAccessoryType type);
  // A control in place of the accessory (a switch, for instance).
  const ViewPtr &accessoryView() const { return accessoryView_; }
  void setAccessoryView(ViewPtr view);
  CellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(CellSelectionStyle style);
  const std::optional<BackgroundConfiguration> &backgroundConfiguration() const { return backgroundConfiguration_; }
  void setBackgroundConfiguration(std::optional<BackgroundConfiguration> configuration);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  virtual void prepareForReuse() {}

  // Which showing of a row this is: a new number each time the table places the cell at a row,
  // so a cell reused for another row is told apart from what it showed before. 0: not placed.
  uint64_t placement() const { return placement_; }

 private:
  friend class TableView;
  uint64_t placement_ = 0;
  CellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  ViewPtr contentView_;
  CellAccessoryType accessoryType_ = CellAccessoryType::None;
  ViewPtr accessoryView_;
  CellSelectionStyle selectionStyle_ = CellSelectionStyle::Default;
  std::optional<BackgroundConfiguration> backgroundConfiguration_;
  bool selected_ = false;
};
using TableViewCellPtr = std::shared_ptr<TableViewCell>;

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView &) { return 1; }
  virtual int numberOfRowsInSection(TableView &tableView, int section) = 0;
  virtual TableViewCellPtr cellForRowAtIndexPath(TableView &tableView, IndexPath indexPath) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(TableView &, int) { return std::nullopt; }
  virtual std::optional<std::string> titleForFooterInSection(TableView &, int) { return std::nullopt; }
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // kAutomaticDimension: the table's default.
  virtual double heightForRowAtIndexPath(TableView &, IndexPath) { return kAutomaticDimension; }
  virtual ViewPtr viewForHeaderInSection(TableView &, int) { return nullptr; }
  virtual double heightForHeaderInSection(TableView &, int) { return kAutomaticDimension; }
  virtual ViewPtr viewForFooterInSection(TableView &, int) { return nullptr; }
  virtual double heightForFooterInSection(TableView &, int) { return kAutomaticDimension; }
  virtual void willDisplayCell(TableView &, TableViewCell &, IndexPath) {}
  virtual void didSelectRowAtIndexPath(TableView &, IndexPath) {}
};

class TableView : public View {
 public:
  // What one laid-out section holds, for the renderer.
  struct SectionLayout {
    std::optional<std::string> headerTitle, footerTitle;
    ViewPtr headerView, footerView;
    double headerHeight = kAutomaticDimension, footerHeight = kAutomaticDimension;
    std::vector<TableViewCellPtr> cells;
    std::vector<double> rowHeights;
  };

  explicit TableView(TableViewStyle style, Rect frame = {});

  TableViewStyle style() const { return style_; }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
  double rowHeight() const { return rowHeight_; }

  int numberOfSections();
  int numberOfRowsInSection(int section);

  // Forgets every cell and the row counts; the next layout asks the data source again.
  void reloadData();
  // Forgets the cells of these rows only.
  void reloadRowsAtIndexPaths(const std::vector<IndexPath> &indexPaths, RowAnimation animation);
  // The cell showing the row, or null when it has none (not laid out yet, or reloaded).
  TableViewCellPtr cellForRowAtIndexPath(IndexPath indexPath) const;
  // A cell of that identifier left over from a reload, ready to be configured again.
  TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string &identifier);

  // Makes a cell for every row that has none (calling willDisplayCell for each new one) and asks
  // the delegate for heights, headers and footers. The renderer calls this before it draws.
  const std::vector<SectionLayout> &layoutIfNeeded();

  void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  // The user tapped a row: it becomes selected and the delegate is told.
  void userDidSelectRow(IndexPath indexPath);
  // The user tapped `cell` as it showed in its `placement`: acts as a tap on its row only while
  // the cell still shows that row (false, and nothing happens, once the table has moved on).
  bool userDidSelectCell(const TableViewCellPtr &cell, uint64_t placement);

 private:
  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 44;
  std::map<IndexPath, TableViewCellPtr> cells_;
  std::map<std::string, std::vector<TableViewCellPtr>> reusable_;
  std::optional<std::vector<int>> rowCounts_;
  std::vector<SectionLayout> layout_;
  // Header and footer views are asked for once per section until the next reload or width.
  std::map<int, std::pair<ViewPtr, ViewPtr>> sectionViews_;
  double sectionViewsWidth_ = -1;
  std::optional<IndexPath> selected_;
};
using TableViewPtr = std::shared_ptr<TableView>;

}  // namespace ui
