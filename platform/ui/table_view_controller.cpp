#include "table_view_controller.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewPtr TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::loadView() {
  // The view must exist before viewDidLoad, and this object must already be shared to be the
  // table's data source; both hold once a controller is made with make_shared.
  auto table = std::make_shared<TableView>(initialTableViewStyle(), Rect{0, 0, 390, 844});
  table->setBackgroundColor(initialTableViewStyle() == TableViewStyle::Plain ? Color::whiteColor()
                                                                             : Color::systemGroupedBackgroundColor());
  table->setDataSource(weakSelfAs<TableViewDataSource>());
  table->setDelegate(weakSelfAs<TableViewDelegate>());
  setView(table);
}

}  // namespace ui
