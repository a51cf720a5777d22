// A controller whose view is a table it serves as data source and delegate.
#pragma once

#include "table_view.h"
#include "view_controller.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

  // The table (loads the view when needed).
  TableViewPtr tableView();
  void loadView() override;

  int numberOfRowsInSection(TableView &, int) override { return 0; }
  TableViewCellPtr cellForRowAtIndexPath(TableView &, IndexPath) override { return nullptr; }

 protected:
  // The style the table is made with; list controllers ask their own method instead.
  virtual TableViewStyle initialTableViewStyle() const { return style_; }

 private:
  TableViewStyle style_;
};

}  // namespace ui
