// Events between host and page: the page's listeners, and the events it emits
// to itself and to the host.
#pragma once

#include <memory>

#include "platform/app.hpp"

namespace velmora {

std::unique_ptr<Service> make_event_service();

}  // namespace velmora
