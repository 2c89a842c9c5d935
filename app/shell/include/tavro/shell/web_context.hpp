#pragma once
// The one web context all windows share: the application scheme served from the asset
// table, and the pages' own storage kept between runs.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace tavro::shell {

// Main thread; made on first use.
WebKitWebContext* shared_web_context();
// The settings every view shares (software drawing, no page cache). Main thread.
WebKitSettings* shared_web_settings();

}  // namespace tavro::shell
