// The opener's launching half: hands a URL or a path to the system's default
// handler, or to a named program. The permission and scope check has already
// run when these are called. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/services/service_types.hpp"

namespace velmora::opener {

// `with`: a program name (looked up in PATH) or path that receives the target
// as its only argument; no shell is involved. Without it the default handler opens.
void open_url(std::string url, std::optional<std::string> with, std::function<void(Status)> done);
// A path, or an address with a scheme, which the default handler opens as it is.
void open_path(std::string path, std::optional<std::string> with, std::function<void(Status)> done);

// Bridge adapters: args {"url": text, "with"?: text} and {"path": text, "with"?: text}; answer null.
void op_open_url(const nlohmann::json& args, Reply reply);
void op_open_path(const nlohmann::json& args, Reply reply);

}  // namespace velmora::opener
