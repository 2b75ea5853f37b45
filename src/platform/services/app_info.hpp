// What the page may ask about the application itself: its version and name.
#pragma once

#include <memory>

#include "platform/app.hpp"

namespace velmora {

std::unique_ptr<Service> make_app_info_service();

}  // namespace velmora
