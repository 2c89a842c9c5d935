#pragma once
// The one web context all windows share: the application scheme served from the asset
// table, and the pages' own storage kept between runs.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

#include <functional>
#include <string>
#include <string_view>

#include "tavro/core/json.hpp"

namespace tavro::shell {

// Main thread; made on first use.
WebKitWebContext* shared_web_context();
// The settings every view shares (software drawing, no page cache). Main thread.
WebKitSettings* shared_web_settings();

// Files the pages offer for download go to the Downloads folder under a free name; `emit`
// tells the pages "download:saved" {name, path} or "download:failed" {error}. Main thread,
// once per context.
using DownloadEmit = std::function<void(std::string_view, const Json&)>;
void save_downloads(WebKitWebContext* context, DownloadEmit emit);

}  // namespace tavro::shell
