/*
 * Hands the program arguments, copied into strings, to velmora::run, which never returns.
 */
#include <string>
#include <vector>

#include "lib/run.hpp"

namespace app {

int main(int argc, char** argv) { velmora::run(std::vector<std::string>(argv, argv + argc)); }

}  // namespace app

int main(int argc, char** argv) { return app::main(argc, argv); }
