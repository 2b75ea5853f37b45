// The private page scheme "velmora://localhost": the web view loads the UI
// from the embedded asset table through it, never from disk or the network.
#pragma once

#include "platform/web_assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace velmora {

// Registers the scheme on `context` and marks it secure and CORS-enabled, so
// that its pages are a secure context with the origin "velmora://localhost"
// (and keep their web storage). `table` must outlive the context. Requests
// are answered on the main thread, as WebKit calls scheme handlers there.
void register_asset_scheme(WebKitWebContext* context, const WebAssetTable& table);

}  // namespace velmora
