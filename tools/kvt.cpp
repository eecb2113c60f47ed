// kvt: loads the plugin exactly as the host does and shows what it offers.
#include <cstdio>
#include <exception>
#include <string>

#include "standin_host.h"

using kvt::standin::Host;

namespace {

int list(Host &host) {
  std::printf("Global methods\n");
  for (const auto &m : host.globalMethods()) std::printf("  %s\n", m.declaration.c_str());
  for (const auto &c : host.classes()) {
    std::printf("%s %s\n", c.extension ? "Extension of" : "Class", c.name.c_str());
    for (const auto &p : c.properties)
      std::printf("  property %s as %s%s\n", p.name.c_str(), p.type.c_str(), p.setter ? "" : " (read-only)");
    for (const auto &m : c.methods) std::printf("  %s\n", m.declaration.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string command = argc > 1 ? argv[1] : "list";
  try {
    Host host;
    host.load();
    if (command == "list") return list(host);
    std::fprintf(stderr, "kvt: unknown command '%s' (try: kvt list)\n", command.c_str());
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "kvt: %s\n", e.what());
    return 1;
  }
}
