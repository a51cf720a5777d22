/*
 * Keeps a table's cells, row counts and selection between renders, and fills in what is missing at
 * layout. Counts are asked of the data source once and cached; layout then makes a cell for each
 * row lacking one and collects heights, headers and footers. A reload moves named cells to a reuse
 * pool, which the data source can draw on until the next layout ends. Taps come back either by row
 * or by cell and placement number, and the latter is matched to a row first.
 */
#include "table_view.h"

namespace ui {

namespace {
// Main thread only, as every table is.
uint64_t lastPlacement = 0;
}  // namespace

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      textLabel_(std::make_shared<Label>()),
      detailTextLabel_(style == CellStyle::Default ? nullptr : std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()),
      contentView_(std::make_shared<View>()) {
  // Subtitle cells get a smaller detail font; the other styles with a detail label get a secondary
  // colour instead.
  if (detailTextLabel_) {
    if (style == CellStyle::Subtitle) {
      detailTextLabel_->setFont(Font::systemFontOfSize(12));
    } else {
      detailTextLabel_->setTextColor(Color::secondaryLabelColor());
    }
  }
}

void TableViewCell::setAccessoryType(CellAccessoryType type) { accessoryType_ = type; setNeedsDisplay(); }
void TableViewCell::setAccessoryView(ViewPtr view) { accessoryView_ = std::move(view); setNeedsDisplay(); }
void TableViewCell::setSelectionStyle(CellSelectionStyle style) { selectionStyle_ = style; setNeedsDisplay(); }
void TableViewCell::setBackgroundConfiguration(std::optional<BackgroundConfiguration> configuration) {
  backgroundConfiguration_ = configuration;
  setNeedsDisplay();
}
void TableViewCell::setSelected(bool selected) { selected_ = selected; setNeedsDisplay(); }

TableView::TableView(TableViewStyle style, Rect frame) : View(frame), style_(style) {}

// Cells and counts came from the previous source, so changing it discards them.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { dataSource_ = std::move(dataSource); reloadData(); }
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); reloadData(); }

int TableView::numberOfSections() {
  if (!rowCounts_) {
    // Filled even without a source, so an empty table is cached as zero sections until a reload.
    // Being set before the source is asked, it also stops a source that calls back here from
    // recursing.
    rowCounts_.emplace();
    if (auto source = dataSource_.lock()) {
      int sections = std::max(0, source->numberOfSectionsInTableView(*this));
      for (int s = 0; s < sections; ++s) rowCounts_->push_back(std::max(0, source->numberOfRowsInSection(*this, s)));
    }
  }
  return static_cast<int>(rowCounts_->size());
}

int TableView::numberOfRowsInSection(int section) {
  // The call to numberOfSections() also fills the counts that the next line dereferences.
  if (section < 0 || section >= numberOfSections()) return 0;
  return (*rowCounts_)[section];
}

void TableView::reloadData() {
  for (auto &[path, cell] : cells_) {
    // A cell without an identifier could not be asked for again, so it is simply released.
    if (!cell->reuseIdentifier().empty()) reusable_[cell->reuseIdentifier()].push_back(cell);
  }
  cells_.clear();
  sectionViews_.clear();
  rowCounts_.reset();
  selected_.reset();
  setNeedsDisplay();
}

// Row counts and selection stay as they are, so this suits changed content, not added or removed
// rows. A selected row's new cell is marked selected again at layout.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath> &indexPaths, RowAnimation) {
  for (const auto &path : indexPaths) {
    auto it = cells_.find(path);
    if (it == cells_.end()) continue;
    if (!it->second->reuseIdentifier().empty()) reusable_[it->second->reuseIdentifier()].push_back(it->second);
    cells_.erase(it);
  }
  setNeedsDisplay();
}

TableViewCellPtr TableView::cellForRowAtIndexPath(IndexPath indexPath) const {
  auto it = cells_.find(indexPath);
  return it == cells_.end() ? nullptr : it->second;
}

TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string &identifier) {
  auto it = reusable_.find(identifier);
  if (it == reusable_.end() || it->second.empty()) return nullptr;
  // Taken out of the pool, so one cell cannot be handed to two rows.
  TableViewCellPtr cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

// Returns a reference to a member that the next call rebuilds; callers should not keep it across
// layouts.
const std::vector<TableView::SectionLayout> &TableView::layoutIfNeeded() {
  auto source = dataSource_.lock();
  auto delegate = delegate_.lock();
  const int sections = numberOfSections();
  layout_.assign(sections, SectionLayout{});
  // Header and footer views may have been built for the old width, so a new width asks for them
  // again.
  if (sectionViewsWidth_ != frame().width) {
    sectionViews_.clear();
    sectionViewsWidth_ = frame().width;
  }
  for (int s = 0; s < sections; ++s) {
    SectionLayout &out = layout_[s];
    if (source) {
      out.headerTitle = source->titleForHeaderInSection(*this, s);
      out.footerTitle = source->titleForFooterInSection(*this, s);
    }
    if (delegate) {
      auto cached = sectionViews_.find(s);
      // A null view is cached too, so a section without a header is not asked again at each
      // layout.
      if (cached == sectionViews_.end())
        cached = sectionViews_.emplace(s, std::make_pair(delegate->viewForHeaderInSection(*this, s),
                                                         delegate->viewForFooterInSection(*this, s))).first;
      out.headerView = cached->second.first;
      out.footerView = cached->second.second;
      out.headerHeight = delegate->heightForHeaderInSection(*this, s);
      out.footerHeight = delegate->heightForFooterInSection(*this, s);
    }
    const int rows = (*rowCounts_)[s];
    for (int r = 0; r < rows; ++r) {
      IndexPath path{s, r};
      TableViewCellPtr cell = cellForRowAtIndexPath(path);
      if (!cell && source) {
        cell = source->cellForRowAtIndexPath(*this, path);
        // A blank cell stands in when the source gives none, so the cells and heights lists always
        // match the row count.
        if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::Default, "");
        cells_[path] = cell;
        // Numbers only grow, across all tables. A cell placed as 7, then reused for another row as
        // 8, no longer matches a tap that carries 7.
        cell->placement_ = ++lastPlacement;
        cell->setSelected(selected_ == path);
        // Comes after the cell is stored and its selection set, so the delegate can look it up and
        // has the last word on its appearance.
        if (delegate) delegate->willDisplayCell(*this, *cell, path);
      }
      double height = delegate ? delegate->heightForRowAtIndexPath(*this, path) : kAutomaticDimension;
      out.cells.push_back(cell);
      // Automatic becomes the table's own height: 44 unless the delegate gives a number.
      out.rowHeights.push_back(height == kAutomaticDimension ? rowHeight_ : height);
    }
  }
  // Cells left over once each row has one are released, so the pool does not grow from reload to
  // reload.
  reusable_.clear();
  return layout_;
}

void TableView::deselectRowAtIndexPath(IndexPath indexPath, bool) {
  // Deselecting a row other than the selected one leaves the selection alone.
  if (selected_ != indexPath) return;
  selected_.reset();
  if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false);
  setNeedsDisplay();
}

void TableView::userDidSelectRow(IndexPath indexPath) {
  // Rejects a tap on a row that no longer exists, for example row 3 after a reload left three
  // rows. The negative row needs its own test, since it would pass the upper bound.
  if (indexPath.section < 0 || indexPath.row < 0 || indexPath.section >= numberOfSections() ||
      indexPath.row >= numberOfRowsInSection(indexPath.section))
    return;
  selected_ = indexPath;
  if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true);
  if (auto delegate = delegate_.lock()) delegate->didSelectRowAtIndexPath(*this, indexPath);
}

bool TableView::userDidSelectCell(const TableViewCellPtr &cell, uint64_t placement) {
  // Zero is refused because a cell never placed also carries 0 and would match.
  if (!cell || placement == 0 || cell->placement() != placement) return false;
  // The number alone is not enough: a cell dropped by a reload keeps its old one but is no longer
  // in this map.
  for (const auto &[path, shown] : cells_) {
    if (shown != cell) continue;
    userDidSelectRow(path);
    // Returns at once, since the delegate may have reloaded the table and emptied the map being
    // walked.
    return true;
  }
  return false;
}

}  // namespace ui
