// The view model the pane's controllers are written against, in one include.
#pragma once

#include "alert_controller.h"
#include "application.h"
#include "controls.h"
#include "document_picker.h"
#include "geometry.h"
#include "image.h"
#include "list_controller.h"
#include "object.h"
#include "search_controller.h"
#include "specifier.h"
#include "table_view.h"
#include "table_view_controller.h"
#include "text_view.h"
#include "timer.h"
#include "view.h"
#include "view_controller.h"
