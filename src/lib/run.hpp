// Host start-up: assembles the application from its services, the Discord
// presence state and the command handler, builds the compiled-in context on a
// worker thread with a large stack, and hands everything to the event loop.
#pragma once

#include <string>
#include <vector>

namespace velmora {

class App;

// Never returns: the process ends with the event loop (status 0), after a
// second launch has handed over (status 0), or on a start-up failure (101).
[[noreturn]] void run(std::vector<std::string> argv);

// Called in the first instance when a later launch hands over its arguments.
void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace velmora
