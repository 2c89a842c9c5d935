#pragma once
// The one web context all windows share: the application scheme served from the asset
// table, and the pages' own storage kept between runs.
typedef struct _WebKitWebContext WebKitWebContext;

namespace tavro::shell {

// Main thread; made on first use.
WebKitWebContext* shared_web_context();

}  // namespace tavro::shell
