// What the plugin offers the host, in registration order. A member enters
// its table when it is built; the order of the tables never changes.
#include "shell/registry.h"

#include "classes/client_picture.h"
#include "classes/color_matrix.h"
#include "classes/convolution.h"
#include "classes/rectangle.h"
#include "ops/colour/colour.h"
#include "ops/combine/combine.h"
#include "ops/convert/convert.h"
#include "ops/effects/effects.h"
#include "ops/geometry/geometry.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt {
namespace {

// Goes into the version field of each definition here, the picture extension included.
constexpr int32_t kClassVersion = 9;

// Takes the table by reference so that its length is part of the type; a bare pointer would not
// compile. Being constexpr, the result can also size the 12-byte copies below. The 14 records of
// g_rectangleMethods give 14, and a record added to the table changes the count, the definition
// and the copy together.
template <size_t N>
constexpr int32_t count(const MethodRecord (&)[N]) {
  return static_cast<int32_t>(N);
}
// The same for property tables. With one overload per record type, a table of another kind, such
// as OldMethodRecord, is rejected by the compiler.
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

// fn() strips the type from each function, so the compiler cannot compare a function's parameters
// with its declaration text. When either changes, the other has to be changed by hand. The same
// holds for the other method tables.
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

// --- KVT_ColorMatrix ---

const MethodRecord g_colorMatrixMethods[] = {
    {fn(color_matrix::getValue), fn(color_matrix::setValue), "Value(i as integer, j as integer) as double", 0},
    {fn(color_matrix::CopyFrom), nullptr, "CopyFrom(source as KVT_ColorMatrix)", 0},
    {fn(color_matrix::MultiplyByFactor), nullptr, "Multiply(factor as double) as KVT_ColorMatrix", 0},
    {fn(color_matrix::MultiplyByMatrix), nullptr, "Multiply(source as KVT_ColorMatrix) as KVT_ColorMatrix", 0},
    {fn(color_matrix::Invert), nullptr, "Invert() as KVT_ColorMatrix", 0},
    {fn(color_matrix::MessageBox), nullptr, "MessageBox()", 0},
};

// --- KVT_Convolution ---

PropertyRecord g_convolutionProperties[] = {
    {"Convolution", "sum", "integer", 0, fn(convolution::getSum), nullptr, 2, {0, 0, 0}},
    {"Convolution", "width", "integer", 0, fn(convolution::getWidth), nullptr, 3, {0, 0, 0}},
};

// The sum and width properties above have no setter, so SetCoefficients is the one registered
// member of this class that takes new values.
const MethodRecord g_convolutionMethods[] = {
    {fn(convolution::SetCoefficients), nullptr, "SetCoefficients(coeffs() as integer)", 0},
    {fn(convolution::MessageBox), nullptr, "MessageBox()", 0},
};

// --- KVT_ClientPicture ---

PropertyRecord g_clientPictureProperties[] = {
    {"ClientPicture", "width", "integer", 0, fn(client_picture::getInteger), nullptr, 1, {0, 0, 0}},
    {"ClientPicture", "height", "integer", 0, fn(client_picture::getInteger), nullptr, 2, {0, 0, 0}},
    {"ClientPicture", "depth", "integer", 0, fn(client_picture::getInteger), nullptr, 3, {0, 0, 0}},
    {"ClientPicture", "rowBytes", "integer", 0, fn(client_picture::getInteger), nullptr, 5, {0, 0, 0}},
    {"ClientPicture", "hasMask", "boolean", 0, fn(client_picture::getHasMask), nullptr, 6, {0, 0, 0}},
    {"ClientPicture", "maskDepth", "integer", 0, fn(client_picture::getInteger), nullptr, 7, {0, 0, 0}},
    {"ClientPicture", "maskRowBytes", "integer", 0, fn(client_picture::getInteger), nullptr, 9, {0, 0, 0}},
    {"ClientPicture", "pic", "picture", 0, fn(client_picture::getPic), nullptr, 10, {0, 0, 0}},
};

// Both records carry the name operator_convert and are told apart only by their signatures: the
// first takes a picture, the second returns one. Swapping the two functions would compile and
// still exchange the directions of the conversion.
const MethodRecord g_clientPictureMethods[] = {
    {fn(client_picture::convertFromPicture), nullptr, "operator_convert(p as picture)", 0},
    {fn(client_picture::convertToPicture), nullptr, "operator_convert() as picture", 0},
};

// --- the extension of picture ---

PropertyRecord g_pictureProperties[] = {
    {"KVT", "KVT_BitDepth", "integer", 2, fn(convert::BitDepth), nullptr, 0, {0, 0, 0}},
    {"KVT", "KVT_RowBytes", "integer", 2, fn(convert::RowBytes), nullptr, 0, {0, 0, 0}},
    {"KVT", "KVT_HasMask", "boolean", 2, fn(convert::HasMask), nullptr, 0, {0, 0, 0}},
};

// These declarations have no "extends" parameter, because the table is registered as part of the
// picture class and not as global methods. Several names occur twice with different parameters and
// lead to different functions: KVT_AdjustRGB with three deltas reaches AdjustRGB, with a
// KVT_ColorMatrix it reaches AdjustRGBByMatrix. Long declarations are adjacent literals that the
// compiler joins without a separator, so a piece that ends between words needs its trailing space.
const MethodRecord g_pictureMethods[] = {
    {fn(geometry::ShearHorizontal), nullptr,
     "KVT_ShearHorizontal(width as integer, height as integer, shear as double) as picture", 0},
    {fn(geometry::ShearHorizontalFramed), nullptr,
     "KVT_ShearHorizontal(width as integer, height as integer, shear as double, frame_color as color) as picture", 0},
    {fn(geometry::ShearVertical), nullptr,
     "KVT_ShearVertical(width as integer, height as integer, shear as double) as picture", 0},
    {fn(geometry::ShearVerticalFramed), nullptr,
     "KVT_ShearVertical(width as integer, height as integer, shear as double, frame_color as color) as picture", 0},
    {fn(geometry::FreeRotateByShear), nullptr, "KVT_FreeRotateByShear(rotation as double) as picture", 0},
    {fn(geometry::FreeRotateByShearFramed), nullptr,
     "KVT_FreeRotateByShear(rotation as double, frame_color as color) as picture", 0},
    {fn(geometry::FreeRotateDirect), nullptr,
     "KVT_FreeRotateDirect(rotation as double, frame_color as color) as picture", 0},
    {fn(combine::Compare), nullptr, "KVT_Compare(compare as picture, rect as KVT_Rectangle) as boolean", 0},
    {fn(combine::Difference), nullptr, "KVT_Difference(compare as picture) as picture", 0},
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
    {fn(colour::AdjustRGBByMatrix), nullptr, "KVT_AdjustRGB(rect as KVT_Rectangle, cm as KVT_ColorMatrix) as picture", 0},
    {fn(colour::AdjustRGBByMatrixWithMask), nullptr,
     "KVT_AdjustRGBWithMask(mask as picture, cm as KVT_ColorMatrix) as picture", 0},
    {fn(colour::GetAverageRGB), nullptr,
     "KVT_GetAverageRGB(rect as KVT_Rectangle, ByRef red as integer, ByRef green as integer, ByRef blue as integer)",
     0},
    {fn(colour::AverageRGB), nullptr,
     "KVT_AverageRGB(rect as KVT_Rectangle, center as color, red_weight as double, green_weight as double, "
     "blue_weight as double) as picture",
     0},
    {fn(colour::AverageRGBWithMask), nullptr,
     "KVT_AverageRGBWithMask(mask as picture, center as color, red_weight as double, green_weight as double, "
     "blue_weight as double) as picture",
     0},
};

// Names a class the host already has, so it brings no instance data, constructor or destructor:
// the size is 0 and both pointers are null. It is not const because registerClassLike rewrites its
// methods field. It has to go through the extension entry point, not the one for new classes.
ClassDefinition g_pictureExtension = {
    kClassVersion, "picture", nullptr, 0, 0, nullptr, nullptr, g_pictureProperties, count(g_pictureProperties),
    g_pictureMethods, count(g_pictureMethods), {}};

// --- global methods that extend picture (table G), in order ---

const MethodRecord g_globalMethods[] = {
    {fn(combine::Add), nullptr, "KVT_Add(extends p as picture, addend as picture) as picture", 0},
    {fn(combine::Subtract), nullptr, "KVT_Subtract(extends p as picture, subtractend as picture) as picture", 0},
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
    {fn(geometry::FlipRotate), nullptr,
     "KVT_FlipRotate(extends p as picture, flip_h as boolean, flip_v as boolean, rotation as integer) as picture", 0},
    {fn(combine::Composite), nullptr,
     "KVT_Composite(extends p as picture, overlay as picture, overlay_fraction as double, left as integer, top as "
     "integer) as picture",
     0},
    {fn(combine::CompositeColour), nullptr,
     "KVT_Composite(extends p as picture, rect as KVT_Rectangle, overlay_color as color, overlay_fraction as double) "
     "as picture",
     0},
    {fn(combine::CompositeWithMask), nullptr,
     "KVT_CompositeWithMask(extends p as picture, overlay as picture, mask as picture, left as integer, top as "
     "integer) as picture",
     0},
    {fn(effects::Convolute), nullptr,
     "KVT_Convolute(extends p as picture, rect as KVT_Rectangle, horiz_convolution as KVT_Convolution,"
     "vert_convolution as KVT_Convolution) as picture",
     0},
    {fn(effects::CrawlingAnts), nullptr,
     "KVT_CrawlingAnts(extends p as picture, rect as KVT_Rectangle, ant_color as color, shadow_color as color, "
     "ant_size as integer, ant_state as integer) as picture",
     0},
    {fn(colour::Downsample), nullptr, "KVT_Downsample(extends p as picture, bits_per_channel as integer) as picture",
     0},
    {fn(convert::MakeMemoryBlock), nullptr,
     "KVT_MakeMemoryBlock(extends p as picture, rect as KVT_Rectangle, mask_to_alpha as boolean, ByRef row_bytes as "
     "integer) as MemoryBlock",
     0},
    {fn(effects::Pixelate), nullptr,
     "KVT_Pixelate(extends p as picture, rect as KVT_Rectangle, pixelation as integer) as picture", 0},
    {fn(geometry::Stretch), nullptr, "KVT_Stretch(extends p as picture, width as integer, height as integer) as picture",
     0},
    {fn(colour::Threshold), nullptr,
     "KVT_Threshold(extends p as picture, rect as KVT_Rectangle, darker as boolean, and_threshold as boolean, "
     "threshold as color, target as color) as picture",
     0},
    {fn(colour::ThresholdWithMask), nullptr,
     "KVT_ThresholdWithMask(extends p as picture, mask as picture, darker as boolean, and_threshold as boolean, "
     "threshold as color, target as color) as picture",
     0},
    {fn(combine::Transition), nullptr,
     "KVT_Transition(extends p as picture, overlay_a as picture, overlay_b as picture, overlay_a_fraction as "
     "double) as picture",
     0},
    {fn(geometry::Trim), nullptr,
     "KVT_Trim(extends p as picture, trim_rect as KVT_Rectangle, frame_color as color) as picture", 0},
    {fn(convert::ConvertToPicture), nullptr, "KVT_ConvertToPicture(extends s as string) as picture", 0},
    {fn(convert::ConvertToString), nullptr, "KVT_ConvertToString(extends p as picture) as string", 0},
};

// --- global methods on KVT_ClientPicture (table C), in order ---

const MethodRecord g_clientMethods[] = {
    {fn(combine::CompositeClient), nullptr,
     "KVT_Composite(extends cp as KVT_ClientPicture, overlay as KVT_ClientPicture, overlay_fraction as double, left "
     "as integer, top as integer, as_picture as boolean = false) as KVT_ClientPicture",
     0},
    {fn(geometry::StretchClient), nullptr,
     "KVT_Stretch(extends cp as KVT_ClientPicture, width as integer, height as integer, as_picture as boolean) as "
     "KVT_ClientPicture",
     0},
    {fn(geometry::TrimClient), nullptr,
     "KVT_Trim(extends cp as KVT_ClientPicture, trim_rect as KVT_Rectangle, frame_color as color) as "
     "KVT_ClientPicture",
     0},
};

// --- the screen capture, registered last of all ---

const MethodRecord g_screenCapture = {
    fn(convert::ScreenCapture), nullptr,
    "KVT_ScreenCapture(extends s as screen, capture_rect as KVT_Rectangle) as picture", 0};

// Each class definition with the 16-byte method table it was written with,
// so a repeated registration for an old host always converts from it, and
// the room for the 12-byte copy that hosts before 5.9 read.
struct ClassEntry {
  // Not owned. It must point to a definition of static storage, because registerClassLike changes
  // its methods field in place and the host writes hostData into it.
  ClassDefinition *definition;
  // The source for every conversion. It is only read, so a second registration finds it as it was
  // written.
  const MethodRecord *methods;
  // Bounds the conversion loop and must equal the definition's own methodCount: registration swaps
  // the table pointer but leaves that count alone, so the host reads the same number of records in
  // either layout.
  int32_t methodCount;
  OldMethodRecord *oldMethods;  // methodCount records
};

// The 12-byte copies of the method tables, as static as the tables
// themselves: they live as long as the plugin and are never released.
OldMethodRecord g_rectangleOldMethods[count(g_rectangleMethods)];
// Six records. Value is the one method in this file with a setter, and the setter survives the
// conversion, since the shorter record lacks nothing but the flags.
OldMethodRecord g_colorMatrixOldMethods[count(g_colorMatrixMethods)];
OldMethodRecord g_convolutionOldMethods[count(g_convolutionMethods)];
OldMethodRecord g_clientPictureOldMethods[count(g_clientPictureMethods)];
// Room for 22 records, which is 264 bytes at 12 bytes each on 32-bit. The size follows
// g_pictureMethods, so a method added there needs no change here.
OldMethodRecord g_pictureOldMethods[count(g_pictureMethods)];

// Registers one class, or one extension of a host class, with the method table in the layout the
// running host reads. It first checks that the host has the entry point, then points the
// definition at the right table, and only then hands the definition over. When the entry point is
// missing it returns without a report and the definition stays as it was.
void registerClassLike(const ClassEntry &entry, bool extension) {
  ClassDefinition *def = entry.definition;
  // Asks for the entry point that will be used below. Since a found address is kept, the later
  // call cannot fail for lack of it, which is why its result is not looked at.
  if (extension ? !host::hasRegisterClassExtension() : !host::hasRegisterClass()) return;
  // Set afresh on each registration, because an earlier one for an old host leaves this field
  // pointing at the 12-byte copy. Without the reset a newer host would then step through 12-byte
  // records as if they had 16.
  def->methods = entry.methods;
  // Of the versions REALPluginMain lets through, 5.5 takes this branch, while 2005, 2006 and 2007
  // keep the full table.
  if (host::rbVersion() < 5.9) {
    // Hosts before 5.9 read 12-byte method records.
    OldMethodRecord *old = entry.oldMethods;
    // The whole table is rebuilt because the distance between records differs. On 32-bit the
    // second record starts at byte 16 in one layout and at byte 12 in the other, so a host
    // stepping by 12 through the full table would take the first record's flags for the second
    // record's function.
    for (int32_t i = 0; i < entry.methodCount; ++i) {
      // Only the pointers are copied; the declaration texts are literals and stay valid. The flags
      // that are dropped are 0 in every class and extension method table here, so nothing is lost.
      old[i] = OldMethodRecord{entry.methods[i].function, entry.methods[i].setter, entry.methods[i].declaration};
    }
    // The field is an untyped pointer, so either layout fits and the compiler cannot catch a wrong
    // one. The version test above is the only thing that keeps table and host in step.
    def->methods = old;
  }
  // Comes last because the host must see the methods field already pointing at a complete table.
  if (extension) {
    host::registerClassExtension(def);
  } else {
    host::registerClass(def);
  }
}

// Sends global methods one at a time, and so needs no 12-byte copy: the first three fields lie at
// the same offsets in both record types, and with a single record there is no next one to step to.
template <size_t N>
void registerMethods(const MethodRecord (&records)[N]) {
  // The loop variable is a reference so that the host receives the address of the record in the
  // static table. A copy would give it the address of a local that is gone after the iteration.
  // The result is ignored, so a host without the entry point simply gets none of these methods.
  for (const MethodRecord &r : records) host::registerMethod(&r);
}

}  // namespace

// This definition and the three after it stand outside the unnamed namespace, so other sources can
// refer to them. They are not const, because registration rewrites the methods field and the host
// fills in hostData, which starts at 0. The values are matched by position, so they must keep the
// field order of ClassDefinition. The data size comes from sizeof and so follows changes to
// RectangleRecord.
ClassDefinition g_rectangleClass = {
    kClassVersion, "KVT_Rectangle", nullptr, static_cast<int32_t>(sizeof(RectangleRecord)), 0,
    fn(rectangle::construct), fn(rectangle::destruct), g_rectangleProperties, count(g_rectangleProperties),
    g_rectangleMethods, count(g_rectangleMethods), {}};

// Has no property table, hence the null pointer with a count of 0. The matrix elements are reached
// through the Value method, which is registered with both a getter and a setter.
ClassDefinition g_colorMatrixClass = {
    kClassVersion, "KVT_ColorMatrix", nullptr, static_cast<int32_t>(sizeof(ColorMatrixRecord)), 0,
    fn(color_matrix::construct), fn(color_matrix::destruct), nullptr, 0,
    g_colorMatrixMethods, count(g_colorMatrixMethods), {}};

// The data size follows ConvolutionRecord, so a field added there enlarges each instance without a
// change here.
ClassDefinition g_convolutionClass = {
    kClassVersion, "KVT_Convolution", nullptr, static_cast<int32_t>(sizeof(ConvolutionRecord)), 0,
    fn(convolution::construct), fn(convolution::destruct), g_convolutionProperties, count(g_convolutionProperties),
    g_convolutionMethods, count(g_convolutionMethods), {}};

// All eight properties are registered without a setter, so a script can only read them. Six of
// them share getInteger and differ in their param, for example 1 for width and 5 for rowBytes, so
// those numbers must agree with the ones the getter knows.
ClassDefinition g_clientPictureClass = {
    kClassVersion, "KVT_ClientPicture", nullptr, static_cast<int32_t>(sizeof(ClientPictureRecord)), 0,
    fn(client_picture::construct), fn(client_picture::destruct), g_clientPictureProperties,
    count(g_clientPictureProperties), g_clientPictureMethods, count(g_clientPictureMethods), {}};

// Offers everything to the host in a fixed order: error methods, the four classes, the picture
// extension, the global methods and finally the screen capture. REALPluginMain calls it only after
// it has set the resolver and accepted the host version, and both matter here, since the lookups
// need the resolver and the table layout depends on the version. It may run again for another
// host, because each class registration starts over from the full tables. Nothing is reported back
// when an entry point is missing.
void registerEverything() {
  // These declarations use only integer and String, so they depend on none of the classes
  // registered below.
  registerMethods(g_errorMethods);

  // A class reference kept from an earlier host is no longer valid.
  client_picture::forgetClassReference();
  // The array may be local, because its entries hold just addresses of static objects and
  // registerClassLike passes on the definition, not the entry. Each row must pair a definition
  // with its own tables: a copy that belongs to a shorter table would be written past its end.
  const ClassEntry classes[] = {
      {&g_rectangleClass, g_rectangleMethods, count(g_rectangleMethods), g_rectangleOldMethods},
      {&g_colorMatrixClass, g_colorMatrixMethods, count(g_colorMatrixMethods), g_colorMatrixOldMethods},
      {&g_convolutionClass, g_convolutionMethods, count(g_convolutionMethods), g_convolutionOldMethods},
      {&g_clientPictureClass, g_clientPictureMethods, count(g_clientPictureMethods), g_clientPictureOldMethods},
  };
  // Puts the four classes in place before the extension and the global methods, whose declarations
  // name them as parameter and result types.
  for (const ClassEntry &c : classes) registerClassLike(c, false);

  // The temporary entry lasts until the call returns, which is long enough, since what it points
  // to is static.
  registerClassLike({&g_pictureExtension, g_pictureMethods, count(g_pictureMethods), g_pictureOldMethods}, true);

  // These methods attach to picture, or to string in the case of KVT_ConvertToPicture, through the
  // "extends" parameter in their declarations. They therefore go through the plain method entry
  // point and do not need the class extension one.
  registerMethods(g_globalMethods);
  // Some names repeat those of the table before, such as KVT_Composite and KVT_Stretch. The type
  // after "extends" tells them apart: KVT_ClientPicture here, picture there.
  registerMethods(g_clientMethods);

  // A single record and not an array, so it is passed directly; registerMethods accepts only
  // arrays.
  host::registerMethod(&g_screenCapture);
}

}  // namespace kvt
