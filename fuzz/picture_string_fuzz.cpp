// libFuzzer target for the string form of a picture: any bytes handed to
// KVT_ConvertToPicture, through the stand-in host as a caller would.
//
// A string must give nil or a picture, touch nothing outside itself or the
// picture (AddressSanitizer watches), and leave the host's accounting
// balanced. A string that gives a picture must give itself back through
// KVT_ConvertToString, but for the mask flag (read back as 1) and, at 16
// bits, the three low bits of every channel.
//
//   scripts/build.sh fuzz
//   build/fuzz/bin/picture_string_fuzz fuzz/corpus/picture_string
//
// Strings worth keeping go into fuzz/corpus/picture_string, which the
// tests run as a regression suite.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ops/convert/convert.h"
#include "standin_host.h"

extern "C" void REALPluginMain(kvt::Resolver resolver);

namespace {

using kvt::standin::Host;
using kvt::standin::Obj;

constexpr const char *kToPicture = "KVT_ConvertToPicture(extends s as string) as picture";
constexpr const char *kToString = "KVT_ConvertToString(extends p as picture) as string";

[[noreturn]] void fault(Host &host, const char *what) {
  std::fprintf(stderr, "picture string fuzz: %s\n", what);
  for (const std::string &v : host.violations()) std::fprintf(stderr, "  %s\n", v.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A host of its own for every string: the stand-in host keeps a record of
  // every object it ever made.
  Host h;
  h.start(&REALPluginMain);
  auto toPicture = h.member<Obj(kvt::HostString *)>("", kToPicture);
  auto toString = h.member<kvt::HostString *(Obj)>("", kToString);

  const std::string input(reinterpret_cast<const char *>(data), size);
  kvt::convert::PictureStringHeader header{};
  const bool valid = kvt::convert::readPictureStringHeader(data, static_cast<int64_t>(size), &header);

  kvt::HostString *s = h.string(input);
  Obj pic = toPicture(s);
  h.release(s);
  if (!h.violations().empty()) fault(h, "host accounting after KVT_ConvertToPicture");
  if ((pic != nullptr) != valid) fault(h, "a picture for a string the parser refused, or none for one it accepted");

  if (pic != nullptr) {
    kvt::HostString *back = toString(pic);
    if (back == nullptr) fault(h, "no string for a picture rebuilt from one");
    std::string expected = input;
    expected[10] = header.hasMask ? 1 : 0;
    if (header.depth == 16) {
      const size_t end = 11 + static_cast<size_t>(header.width) * static_cast<size_t>(header.height) * 3;
      for (size_t i = 11; i < end; ++i) expected[i] = static_cast<char>(expected[i] & 0xF8);
    }
    if (Host::text(back) != expected) fault(h, "the round trip changed the string");
    h.release(back);
    h.release(pic);
  }
  if (!h.violations().empty()) fault(h, "host accounting");
  if (h.pluginReferences() != 0 || h.lockedPictures() != 0) fault(h, "references or locks left");
  return 0;
}
