// The compiled-in permission data: the platform services' catalogues and the
// one capability of the main window. The data lives in permissions.cpp as
// constant tables; resolving it is acl's work.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/acl.hpp"

namespace velmora {

// The web-site addresses whose pages the open-path operation may open:
// "https://" and a host, without a trailing "/".
struct WebsiteBases {
  std::string website;
  std::string short_website;
  std::string second_website;
};

// This build's settings.
WebsiteBases compiled_website_bases();

// The 17 service catalogues by service key, every operation with its allow-
// and deny- permission.
std::map<std::string, ServiceCatalogue> service_catalogues();

// The opener's scope-entry schema (JSON Schema draft-07, "OpenerScopeEntry").
// Carried in its catalogue as documentation; nothing reads it at run time.
const nlohmann::json& opener_scope_schema();

// What the window "main" may call, from the application's own pages only.
Capability main_capability(const WebsiteBases& bases);

// The table start-up builds: the catalogues resolved against the capability.
Result<CommandPermissionTable> build_permission_table(const WebsiteBases& bases);
Result<CommandPermissionTable> build_permission_table();

}  // namespace velmora
