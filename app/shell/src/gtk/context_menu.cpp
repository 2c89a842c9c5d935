#include "context_menu.hpp"

#include <vector>

namespace tavro::shell {
namespace {

// What editing a text or copying a selection needs; everything else WebKit adds (navigation,
// links, images, media, the inspector) belongs to a browser.
bool editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// The pages' bridge already keeps the menu away from anything but a text field or a selection
// (a menu refused here leaves WebKit waiting for its end, and no later right-click opens one,
// a text field's included); what reaches this point loses the browser's items.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const bool editing = hit && (webkit_hit_test_result_context_is_editable(hit) ||
                               webkit_hit_test_result_context_is_selection(hit));
  if (!editing) return TRUE;  // a page without the bridge
  std::vector<WebKitContextMenuItem*> drop;
  bool last_kept_separator = true;  // no separator at the top
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool keep = is_separator(item) ? !last_kept_separator
                                         : editing_action(webkit_context_menu_item_get_stock_action(item));
    if (keep) {
      last_kept_separator = is_separator(item);
    } else {
      drop.push_back(item);
    }
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // Nor a separator at the bottom.
  if (GList* last = g_list_last(webkit_context_menu_get_items(menu)); last && is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  return FALSE;
}

}  // namespace

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tavro::shell
