// REALPluginMain: binding to the host, the host-version gate and registration.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/abi.h"
#include "shell/host_api.h"
#include "shell/registry.h"
#include "shell/settings.h"

#if defined(_WIN32)
#define KVT_EXPORT __declspec(dllexport)
#else
#define KVT_EXPORT __attribute__((visibility("default")))
#endif

namespace kvt {
namespace {

constexpr int32_t kPluginInterfaceVersion = 9;

// 2005, 2006 and 2007 in any minor version, and 5.5 exactly.
bool acceptedHost(double v) {
  double whole = std::trunc(v);
  return whole == 2005.0 || whole == 2006.0 || whole == 2007.0 || v == 5.5;
}

void refuse(double v) {
  // "%f" of an absurd version runs to hundreds of digits: the bounded
  // formatting cuts it at the buffer's end.
  char text[200];
  int n = std::snprintf(text, sizeof text, "rb_version: %f", v);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  host::showMessage(text, n);

  char notice[512];
  n = std::snprintf(notice, sizeof notice, "%s%s%s",
                    "This verion of Kavetra is qualified for REALbasic REALbasic 2005 only. If you are using a "
                    "previous or future version of REALbasic, please visit ",
                    kProductWebAddress, " for information on other versions.");
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof notice)) n = sizeof notice - 1;
  host::showMessage(notice, n);
}

}  // namespace
}  // namespace kvt

extern "C" KVT_EXPORT void REALPluginMain(kvt::Resolver resolver) {
  kvt::host::setResolver(resolver);
  kvt::host::registerPluginVersion(kvt::kPluginInterfaceVersion);
  double v = kvt::host::rbVersion();
  if (!kvt::acceptedHost(v)) {
    kvt::refuse(v);
    return;
  }
  kvt::registerEverything();
}
