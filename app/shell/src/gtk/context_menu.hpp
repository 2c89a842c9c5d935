#pragma once
// The pages' right-click: a desktop program offers no browser menu (back, forward, reload,
// inspect), while a text field or a selection keeps its own editing items. The bridge script
// keeps the menu from opening elsewhere; this takes the browser's items out of what is left.
#include <webkit2/webkit2.h>

namespace tavro::shell {

// Connects the view's "context-menu" handler.
void limit_context_menu(WebKitWebView* view);

}  // namespace tavro::shell
