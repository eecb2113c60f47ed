// kvt: loads the plugin exactly as the host does (REALPluginMain and the
// stand-in host) and lets a person list its members, call one on picture
// files, or run every picture member on a sample into a gallery.
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kvt::tool::runKvt(args);
}
