// Operating-system information. The page reads the OS type without a call:
// the service places it into every page at document start.
#pragma once

#include "platform/app.hpp"

namespace velmora {

class OsService : public TableService {
 public:
  OsService();
  Status setup(App& app) override;
};

// The script that publishes window.__velmoraOs.
std::string os_info_script();

}  // namespace velmora
