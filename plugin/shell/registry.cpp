// What the plugin offers the host, in registration order. A member enters
// its table when it is built; the order of the tables never changes.
#include "shell/registry.h"

#include <new>

#include "classes/rectangle.h"
#include "ops/colour/colour.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt {
namespace {

constexpr int32_t kClassVersion = 9;

template <size_t N>
constexpr int32_t count(const MethodRecord (&)[N]) {
  return static_cast<int32_t>(N);
}
template <size_t N>
constexpr int32_t count(const PropertyRecord (&)[N]) {
  return static_cast<int32_t>(N);
}

// --- the two error methods ---

MethodRecord g_errorMethods[] = {
    {fn(KVT_GetLastError), nullptr, "KVT_GetLastError() as integer", 0},
    {fn(KVT_GetErrorMessage), nullptr, "KVT_GetErrorMessage(error_code as integer) as String", 0},
};

// --- KVT_Rectangle ---

PropertyRecord g_rectangleProperties[] = {
    {"Rectangle", "left", "integer", 0, fn(rectangle::getProperty), fn(rectangle::setProperty), 1, {0, 0, 0}},
    {"Rectangle", "top", "integer", 0, fn(rectangle::getProperty), fn(rectangle::setProperty), 2, {0, 0, 0}},
    {"Rectangle", "width", "integer", 0, fn(rectangle::getProperty), fn(rectangle::setProperty), 3, {0, 0, 0}},
    {"Rectangle", "height", "integer", 0, fn(rectangle::getProperty), fn(rectangle::setProperty), 4, {0, 0, 0}},
    {"Rectangle", "right", "integer", 0, fn(rectangle::getProperty), fn(rectangle::setProperty), 5, {0, 0, 0}},
    {"Rectangle", "bottom", "integer", 0, fn(rectangle::getProperty), fn(rectangle::setProperty), 6, {0, 0, 0}},
};

const MethodRecord g_rectangleMethods[] = {
    {fn(rectangle::IsValid), nullptr, "IsValid() as Boolean", 0},
    {fn(rectangle::Equals), nullptr, "Equals(rect as KVT_Rectangle) as Boolean", 0},
    {fn(rectangle::CopyFrom), nullptr, "CopyFrom(rect as KVT_Rectangle)", 0},
    {fn(rectangle::OffsetBy), nullptr, "OffsetBy(h as integer, v as integer)", 0},
    {fn(rectangle::MoveTo), nullptr, "MoveTo(left as integer, top as integer)", 0},
    {fn(rectangle::Resize), nullptr, "Resize(width as integer, height as integer)", 0},
    {fn(rectangle::InsetBy), nullptr, "InsetBy(h as integer, v as integer)", 0},
    {fn(rectangle::ScaleBy), nullptr, "ScaleBy(factor as double)", 0},
    {fn(rectangle::Area), nullptr, "Area() as integer", 0},
    {fn(rectangle::UnionWith), nullptr, "UnionWith(rect as KVT_Rectangle)", 0},
    {fn(rectangle::IntersectWith), nullptr, "IntersectWith(rect as KVT_Rectangle)", 0},
    {fn(rectangle::Contains), nullptr, "Contains(rect as KVT_Rectangle) as Boolean", 0},
    {fn(rectangle::Intersects), nullptr, "Intersects(rect as KVT_Rectangle) as Boolean", 0},
    {fn(rectangle::MessageBox), nullptr, "MessageBox()", 0},
};

// --- the extension of picture ---

const MethodRecord g_pictureMethods[] = {
    {fn(colour::AdjustGamma), nullptr,
     "KVT_AdjustGamma(rect as KVT_Rectangle, center as color, red_factor as double, green_factor as double, "
     "blue_factor as double) as picture",
     0},
    {fn(colour::AdjustGammaWithMask), nullptr,
     "KVT_AdjustGammaWithMask(mask as picture, center as color, red_factor as double, green_factor as double, "
     "blue_factor as double) as picture",
     0},
    {fn(colour::AdjustHSV), nullptr,
     "KVT_AdjustHSV(rect as KVT_Rectangle, hue_degrees as double, saturation_factor as double, brightness_factor as "
     "double, negative as boolean) as picture",
     0},
    {fn(colour::AdjustHSVWithMask), nullptr,
     "KVT_AdjustHSVWithMask(mask as picture, hue_degrees as double, saturation_factor as double, brightness_factor "
     "as double) as picture",
     0},
    {fn(colour::GetAverageHSV), nullptr,
     "KVT_GetAverageHSV(rect as KVT_Rectangle, ByRef hue_degrees as double, ByRef saturation as double, ByRef "
     "brightness as double)",
     0},
    {fn(colour::AdjustRGB), nullptr,
     "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as "
     "picture",
     0},
    {fn(colour::AdjustRGB_InPlace), nullptr,
     "KVT_AdjustRGB_InPlace(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as "
     "integer)",
     0},
    {fn(colour::AdjustRGBWithMask), nullptr,
     "KVT_AdjustRGBWithMask(mask as picture, red_delta as integer, green_delta as integer, blue_delta as integer) as "
     "picture",
     0},
};

ClassDefinition g_pictureExtension = {
    kClassVersion, "picture", nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
    g_pictureMethods, count(g_pictureMethods), {}};

// --- global methods that extend picture (table G), in order ---

const MethodRecord g_globalMethods[] = {
    {fn(colour::AdjustContrast), nullptr,
     "KVT_AdjustContrast(extends p as picture, rect as KVT_Rectangle, center as color, red_factor as double, "
     "green_factor as double, blue_factor as double) as picture",
     0},
    {fn(colour::AdjustContrastWithMask), nullptr,
     "KVT_AdjustContrastWithMask(extends p as picture, mask as picture, center as color, red_factor as double, "
     "green_factor as double, blue_factor as double) as picture",
     0},
    {fn(colour::GetAverageContrast), nullptr,
     "KVT_GetAverageContrast(extends p as picture, rect as KVT_Rectangle, center as color, ByRef red_contrast as "
     "integer, ByRef green_contrast as integer, ByRef blue_contrast as integer)",
     0},
};

// --- global methods on KVT_ClientPicture (table C), in order ---

// Each class definition with the 16-byte method table it was written with,
// so a repeated registration for an old host always converts from it.
struct ClassEntry {
  ClassDefinition *definition;
  const MethodRecord *methods;
  int32_t methodCount;
};

void registerClassLike(const ClassEntry &entry, bool extension) {
  ClassDefinition *def = entry.definition;
  if (extension ? !host::hasRegisterClassExtension() : !host::hasRegisterClass()) return;
  def->methods = entry.methods;
  if (host::rbVersion() < 5.9) {
    // Hosts before 5.9 read 12-byte method records; the copy lives as long
    // as the plugin does.
    auto *old = new (std::nothrow) OldMethodRecord[entry.methodCount > 0 ? entry.methodCount : 1];
    if (old == nullptr) return;
    for (int32_t i = 0; i < entry.methodCount; ++i) {
      old[i] = OldMethodRecord{entry.methods[i].function, entry.methods[i].setter, entry.methods[i].declaration};
    }
    def->methods = old;
  }
  if (extension) {
    host::registerClassExtension(def);
  } else {
    host::registerClass(def);
  }
}

template <size_t N>
void registerMethods(const MethodRecord (&records)[N]) {
  for (const MethodRecord &r : records) host::registerMethod(&r);
}

}  // namespace

ClassDefinition g_rectangleClass = {
    kClassVersion, "KVT_Rectangle", nullptr, static_cast<int32_t>(sizeof(RectangleRecord)), 0,
    fn(rectangle::construct), fn(rectangle::destruct), g_rectangleProperties, count(g_rectangleProperties),
    g_rectangleMethods, count(g_rectangleMethods), {}};

void registerEverything() {
  registerMethods(g_errorMethods);

  const ClassEntry classes[] = {
      {&g_rectangleClass, g_rectangleMethods, count(g_rectangleMethods)},
  };
  for (const ClassEntry &c : classes) registerClassLike(c, false);

  registerClassLike({&g_pictureExtension, g_pictureMethods, count(g_pictureMethods)}, true);
  registerMethods(g_globalMethods);
}

}  // namespace kvt
