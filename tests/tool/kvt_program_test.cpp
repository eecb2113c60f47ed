// The built kvt program, run as a person runs it: bad input ends with one
// line and status 2, a failing member with its code and status 1, and a
// call on a PNG gives the pixels the same call gives in a test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>

#include "demo.h"
#include "image_file.h"
#include "invocation.h"
#include "pixels/codec.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "support/plugin_test.h"
#include "tool/tool_support.h"

namespace kvt::test {
namespace {

// The generator is seeded, so the same arguments give the same picture in each run and a failing
// comparison can be repeated. The alpha vector is left empty; the picture holds colour only.
tool::Image randomImage(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  tool::Image i;
  i.width = w;
  i.height = h;
  // The cast comes before the multiplication, so the product is computed as size_t and not as
  // int32_t.
  i.pixels.resize(static_cast<size_t>(w) * h);
  // Keeps the low 24 bits, 0xRRGGBB. The tests compare whole words with ==, so a nonzero top byte
  // here would make equal colours look different.
  for (uint32_t &p : i.pixels) p = rng() & 0xFFFFFF;
  return i;
}

// Fixture for tests that start the program as a separate process. A test gets its own scratch
// folder holding in.png, runs the program on it, then reads back the exit status, both output
// streams and the files left behind.
class KvtProgram : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Later expectations rest on these numbers: "picture 7 x 5" in the reports and pixels[6] as
    // the last pixel of row 0. The sides differ, so a mix-up of width and height would show.
    tool::writeFileBytes(in(), tool::encodePng(randomImage(7, 5, 21)));
  }
  std::string in() const { return dir.file("in.png"); }
  ScratchDir dir;
};

// One table of bad command lines and one loop that holds them to the same rules. A new kind of bad
// input needs only a new row with its arguments and a piece of the message it should give.
TEST_F(KvtProgram, BadInputEndsWithOneLineAndStatusTwo) {
  std::vector<uint8_t> png = readFile(in());
  // The first half keeps the PNG signature, so the file is still recognised as a PNG and fails
  // later, as broken. That is a different message from the one for wrong.png.
  writeFile(dir.file("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
  std::vector<uint8_t> wrong = png;
  // Spoils the first signature byte. The content is no longer that of a known format, and the .png
  // name must not make up for it.
  wrong[0] = 'X';
  writeFile(dir.file("wrong.png"), wrong);
  std::vector<uint8_t> huge = png;  // IHDR width 0x00FFFFFF (the CRC no longer fits either)
  // The width starts at byte 16, after 8 bytes of signature, 4 of chunk length and 4 of chunk
  // type, with the high byte first. Either the size or the checksum may be reported, so the row
  // for this file expects only the file name.
  huge[16] = 0, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0xFF;
  writeFile(dir.file("huge.png"), huge);
  writeText(dir.file("text.png"), "not a picture");
  std::string out = dir.file("out.png");

  // The arguments exclude the program's name. The expected text is searched for anywhere in the
  // error line, so a row can give just the part that tells its error from the others.
  struct Case {
    std::vector<std::string> args;
    const char *expect;
  } cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"list", "extra"}, "takes no arguments"},
      {{"call"}, "needs a member"},
      {{"call", "KVT_Nothing", in()}, "unknown member 'KVT_Nothing'"},
      {{"call", "KVT_AdjustRGB_InPlace", in(), "nil", "1"},
       "KVT_AdjustRGB_InPlace takes 5 arguments (picture rect red_delta green_delta blue_delta), 3 given"},
      {{"call", "KVT_AdjustRGB_InPlace", in(), "nil", "1", "2", "3", "4"}, "takes 5 arguments"},
      // An overloaded name: no overload takes six.
      {{"call", "KVT_AdjustRGB", in(), "nil", "1", "2", "3", "4"},
       "KVT_AdjustRGB takes picture rect red_delta green_delta blue_delta; or picture rect cm (6 given)"},
      {{"call", "KVT_Rectangle.Area"}, "Area takes 1 argument (KVT_Rectangle), 0 given"},
      {{"call", "KVT_AdjustRGB", in(), "nil", "1", "2", "x"}, "blue_delta: 'x' is not an integer"},
      {{"call", "KVT_AdjustRGB", in(), "nil", "1", "2", "3000000000"}, "blue_delta: 3000000000 does not fit"},
      {{"call", "KVT_AdjustRGB", in(), "1,2,x,4", "1", "2", "3"}, "rect (width): 'x' is not an integer"},
      {{"call", "KVT_AdjustRGB", in(), "1,2,3,4,5,6,7", "1", "2", "3"}, "at most 6 values"},
      {{"call", "KVT_Rectangle.ScaleBy", "1,1,1,1", "half"}, "factor: 'half' is not a number"},
      {{"call", "KVT_AdjustRGB", dir.file("missing.png"), "nil", "1", "2", "3"}, "missing.png: No such file or directory"},
      {{"call", "KVT_AdjustRGB", dir.path(), "nil", "1", "2", "3"}, "is a folder"},
      {{"call", "KVT_AdjustRGB", dir.file("cut.png"), "nil", "1", "2", "3"}, "cut.png: broken PNG"},
      {{"call", "KVT_AdjustRGB", dir.file("wrong.png"), "nil", "1", "2", "3"}, "wrong.png: not a PNG, JPEG, TIFF, WebP, GIF, BMP or PAM file"},
      {{"call", "KVT_AdjustRGB", dir.file("text.png"), "nil", "1", "2", "3"}, "text.png: not a PNG, JPEG"},
      {{"call", "KVT_AdjustRGB", dir.file("huge.png"), "nil", "1", "2", "3"}, "huge.png: "},
      {{"call", "-o", dir.file("out.gif"), "KVT_AdjustRGB", in(), "nil", "1", "2", "3"}, "out.gif: GIF is read only"},
      {{"call", "-o", dir.file("out.xcf"), "KVT_AdjustRGB", in(), "nil", "1", "2", "3"}, "out.xcf: name a .png, .jpg"},
      {{"call", "-o", out, "KVT_Rectangle.Area", "1,1,1,1"}, "Area gives nothing to write to"},
      {{"call", "-o"}, "-o needs a file name"},
      {{"call", "--depth", "8", "KVT_AdjustRGB"}, "--depth: '8' is not 16, 24 or 32"},
      {{"call", "--frob", "KVT_AdjustRGB"}, "unknown option --frob"},
      {{"call", "-o", dir.path(), "KVT_AdjustRGB", in(), "nil", "1", "2", "3"}, "name a .png, .jpg"},
      {{"demo", "a", "b"}, "at most one folder"},
      {{"demo", in()}, "exists and is not a folder"},
  };
  // The checks are EXPECT, not ASSERT, so one bad row doesn't hide the results of the rows after
  // it. The joined command line is added to each failure, because the row can't be told from the
  // check alone.
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    ProgramRun run = runKvtProgram(c.args);
    // Death by a signal is tested apart from the exit status, so a crash on bad input is reported
    // as a crash.
    EXPECT_FALSE(run.signalled) << line;
    EXPECT_EQ(run.status, 2) << line << "\n" << run.err;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(run.err.rfind("kvt: ", 0), 0u) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.expect), std::string::npos) << line << "\n" << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << line << "\n" << run.err;
    // Standard output must stay empty, so that a caller reading results from it gets no error text
    // mixed in.
    EXPECT_EQ(run.out, "") << line;
  }
  // The row that asks KVT_Rectangle.Area to write a picture names this path. The call must be
  // refused without leaving a file there.
  EXPECT_FALSE(exists(out));
}

// Here the command line is well formed and the member itself refuses the values. That is status 1,
// and the line carries the member's error code and message.
TEST_F(KvtProgram, AFailingMemberShowsItsCodeAndMessage) {
  std::string out = dir.file("out.png");
  ProgramRun run = runKvtProgram({"call", "KVT_AdjustRGB", in(), "nil", "300", "0", "0", "-o", out});
  EXPECT_EQ(run.status, 1);
  // The literal is split after \x92 because a hex escape takes in all hex digits that follow:
  // unsplit, the 255 would become part of the escape. The three bytes are the UTF-8 minus sign,
  // not a hyphen.
  EXPECT_EQ(run.err, "kvt: KVT_AdjustRGB failed: error 40: Color Error: red parameter out of bounds (red_delta outside \xE2\x88\x92" "255 to 255)\n");
  EXPECT_FALSE(exists(out));

  // The word nil is a valid argument for a picture, so it reaches the member, which reports it.
  // Hence status 1 and not the 2 of a missing or unreadable file.
  run = runKvtProgram({"call", "KVT_AdjustRGB", "nil", "nil", "0", "0", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kvt: KVT_AdjustRGB failed: error 2: General Error: \"source\" parameter is nil (the picture is nil)\n");

  // A member that sets a code and still returns its picture: the picture is written, and said to be.
  run = runKvtProgram({"call", "KVT_CrawlingAnts", in(), "nil", "#000000", "#FFFFFF", "2", "9", "-o", out});
  // The status stays 1 although a file is written: the error code decides it, not the presence of
  // a result. A script that tests only for the output file would miss the error.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error 47: Color Error: ant state out of bounds"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the picture it returned anyway was written to " + out), std::string::npos) << run.err;
  EXPECT_TRUE(exists(out));
  ::unlink(out.c_str());

  // The rectangle parses, but starts at 100,100, outside the 7 x 5 picture. The error therefore
  // comes from the member, with status 1.
  run = runKvtProgram({"call", "KVT_AdjustRGB", in(), "100,100,5,5", "0", "0", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error 38: Color Error: invalid selection"), std::string::npos) << run.err;
}

// The plugin's range messages name no range (their texts are fixed); kvt
// adds the range and the parameter from the reference.
TEST_F(KvtProgram, RangeErrorsStateTheRangeAndTheParameter) {
  // The arguments here start at the member's name; the loop puts "call" in front. Several rows sit
  // right at a limit: 360 degrees where 360 is excluded, 4 quarter turns where 3 is the last, 9
  // bits where 8 is the most, 0 where 1 is the least.
  struct Case {
    std::vector<std::string> args;
    const char *expect;
  } cases[] = {
      {{"KVT_FreeRotateDirect", in(), "360", "#000000"}, "error 31: Rotate Error: \"rotation\" parameter is out of bounds (rotation outside 0 \xE2\x89\xA4 rotation < 360 degrees)"},
      {{"KVT_FlipRotate", in(), "false", "false", "4"}, "error 31: Rotate Error: \"rotation\" parameter is out of bounds (rotation outside 0 to 3 quarter turns)"},
      {{"KVT_ShearHorizontal", in(), "10", "10", "1.5"}, "(shear outside \xE2\x88\x92" "1 to 1 (the message calls it \"shear_pixels\"))"},
      {{"KVT_Downsample", in(), "9"}, "(bits_per_channel outside 1 to 8)"},
      {{"KVT_AdjustHSV", in(), "nil", "400", "1", "1", "false"}, "(hue_degrees not between \xE2\x88\x92" "360 and 360 (both excluded))"},
      {{"KVT_Pixelate", in(), "nil", "0"}, "(pixelation below 1)"},
      {{"KVT_CrawlingAnts", in(), "nil", "#000000", "#FFFFFF", "0", "0"}, "(ant_size below 1)"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args{"call"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = runKvtProgram(args);
    EXPECT_EQ(run.status, 1) << c.expect << run.err;
    EXPECT_NE(run.err.find(c.expect), std::string::npos) << run.err;
    // The added range and parameter must join the plugin's message on the same line, not follow on
    // a second one.
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  }
}

// Makes the same call twice, once through the program and its files and once directly on a picture
// object in this process, and requires equal pixels. It does so for each depth, so reading,
// conversion, argument passing and saving are all covered by one comparison.
TEST_F(KvtProgram, CallOnAPngGivesThePixelsOfTheSameCallInATest) {
  tool::Image image = tool::readImageFile(in());
  struct Case {
    // A null pointer means that --depth is left out. That row also fixes the default, since its
    // expected depth is 32.
    const char *depthOption;
    int32_t depth;
    const char *output;
  } cases[] = {{nullptr, 32, "out.png"}, {"16", 16, "out16.png"}, {"24", 24, "out24.bmp"}};
  for (const Case &c : cases) {
    std::vector<std::string> args = {"call"};
    if (c.depthOption != nullptr) args.insert(args.end(), {"--depth", c.depthOption});
    // The rectangle covers columns 1 to 4 and rows 1 to 3 of the 7 x 5 picture, leaving a border
    // on all sides. A call that ignored or shifted the rectangle would change the wrong pixels.
    // The three deltas differ, so exchanged channels would show too.
    args.insert(args.end(), {"KVT_AdjustRGB", in(), "1,1,4,3", "30", "-20", "10", "-o", dir.file(c.output)});
    ProgramRun run = runKvtProgram(args);
    // ASSERT, because the output file read below exists only if the run succeeded.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("result = picture 7 x 5, " + std::to_string(c.depth) + " bits (written to " + dir.file(c.output) + ")"),
              std::string::npos)
        << run.out;
    tool::Image got = tool::readImageFile(dir.file(c.output));

    // The same call, typed, on a picture holding the same stored pixels.
    std::vector<uint32_t> stored;
    // At 16 bits the colours are packed first, so the direct call starts from reduced values as
    // the program's picture does. At 24 and 32 bits the 0xRRGGBB word is stored as it is.
    for (uint32_t p : image.pixels) stored.push_back(c.depth == 16 ? Px16::encode(p) : p);
    Obj pic = pictureOf(host(), 7, 5, c.depth, stored);
    Obj r = rect(1, 1, 4, 3);
    // The template argument must match the declaration's parameters: the picture itself comes
    // first, then the rectangle and the three integers.
    Obj result = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB)(pic, r, 30, -20, 10);
    ASSERT_NE(result, nullptr);
    std::vector<uint32_t> expected;
    // Brings the stored pixels back to 0xRRGGBB, the form readImageFile gives. 16-bit pixels are
    // unpacked by Px16; for the other depths the top byte is masked off, as it is not part of the
    // colour.
    for (uint32_t s : storedPixels(host(), result)) expected.push_back(c.depth == 16 ? Px16::read(reinterpret_cast<uint8_t *>(&s)) : s & 0xFFFFFF);
    EXPECT_EQ(got.pixels, expected) << c.output;
    // The test owns all three objects and gives each back once, in every round of the loop.
    host().release(result);
    host().release(r);
    host().release(pic);
  }
}

// An in-place member has no picture as its result, so -o saves the picture it was called on. The
// copying member with the same deltas serves as the reference, and both files must hold the same
// pixels.
TEST_F(KvtProgram, InPlaceMembersWriteThePictureAfterTheCall) {
  ASSERT_EQ(runKvtProgram({"call", "KVT_AdjustRGB", in(), "nil", "5", "6", "7", "-o", dir.file("a.png")}).status, 0);
  ProgramRun run = runKvtProgram({"call", "KVT_AdjustRGB_InPlace", in(), "nil", "5", "6", "7", "-o", dir.file("b.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The label differs from the "result =" of a returned picture, so the report tells which picture
  // was saved.
  EXPECT_NE(run.out.find("picture after the call = picture 7 x 5, 32 bits (written to"), std::string::npos) << run.out;
  EXPECT_EQ(tool::readImageFile(dir.file("a.png")).pixels, tool::readImageFile(dir.file("b.png")).pixels);
}

TEST_F(KvtProgram, ValuesByRefAndMessagesArePrinted) {
  ProgramRun run = runKvtProgram({"call", "KVT_Rectangle.Area", "2,3,10,20"});
  EXPECT_EQ(run.status, 0);
  // Compares the first line only, newline included, since more output may follow. Without a
  // newline, npos + 1 wraps to 0 and the substring is empty, so the check fails instead of
  // throwing. The area is 10 x 20 = 200.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "result = 200\n");
  run = runKvtProgram({"call", "KVT_Rectangle.Contains", "0,0,10,10", "2,2,3,3"});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "result = true\n");
  run = runKvtProgram({"call", "KVT_GetErrorMessage", "41"});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "result = \"Color Error: green parameter out of bounds\"\n");
  run = runKvtProgram({"call", "KVT_Rectangle.OffsetBy", "1,2,3,4", "10", "-10"});
  // The member changes the rectangle it is called on, so the program prints that object again
  // after the call: left 1 + 10 = 11, top 2 - 10 = -8, width still 3.
  EXPECT_NE(run.out.find("KVT_Rectangle after the call = KVT_Rectangle {left = 11, top = -8, width = 3"), std::string::npos)
      << run.out;
  run = runKvtProgram({"call", "MessageBox()", "0,0,2,2"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A message box becomes a line on standard output, so the run doesn't wait for anyone. The right
  // and bottom edges are inclusive: 0 + 2 - 1 = 1.
  EXPECT_NE(run.out.find("message box: left: 0 top: 0 right: 1 bottom: 1"), std::string::npos) << run.out;
}

// The folder holds a bystander and an older file under the output's name. Only the second may
// change.
TEST_F(KvtProgram, WritesNothingButTheNamedOutput) {
  writeText(dir.file("other.png"), "someone else's");
  writeText(dir.file("out.bmp"), "old output");
  ProgramRun run = runKvtProgram({"call", "KVT_AdjustRGB", in(), "nil", "1", "2", "3", "-o", dir.file("out.bmp")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The complete list of names also catches temporary files left behind, which a check of single
  // files would miss.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.png", "other.png", "out.bmp"}));
  EXPECT_EQ(readFile(dir.file("other.png")), (std::vector<uint8_t>{'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e', '\'', 's'}));
  // The old content was plain text, so reading a width of 7 proves that the file was replaced.
  EXPECT_EQ(tool::readImageFile(dir.file("out.bmp")).width, 7);
}

// Input by content whatever the name, output by the name or --format, "-"
// for standard output, and the load, member and save times apart.
TEST_F(KvtProgram, ReadsAndWritesEveryFormatAndStandardOutput) {
  tool::Image image = tool::readImageFile(in());
  tool::SaveOptions lossless;
  // Full quality is needed because the pixels are later compared exactly; a lossy WebP would fail
  // even if the program were right.
  lossless.quality = 100;
  tool::writeFileBytes(dir.file("in.tif"), tool::encodeImage(image, tool::FileFormat::Tiff, lossless));
  // WebP data under a .png name: a reader that went by the extension would fail on it.
  tool::writeFileBytes(dir.file("named-wrongly.png"), tool::encodeImage(image, tool::FileFormat::Webp, lossless));
  for (const char *input : {"in.tif", "named-wrongly.png"}) {
    for (const char *output : {"o.png", "o.tif", "o.webp", "o.pam", "o.bmp"}) {
      // Deltas of zero leave the colours alone, so each of the ten input and output pairs must
      // give back the original pixels, and any difference comes from reading or saving.
      std::vector<std::string> args = {"call", "KVT_AdjustRGB", dir.file(input), "nil", "0", "0", "0", "-o", dir.file(output)};
      // Inserted right after "call", so the option stands before the member's name. Without it the
      // WebP output would use the default quality, and the exact comparison could fail.
      if (std::string(output) == "o.webp") args.insert(args.begin() + 1, {"--quality", "100"});
      ProgramRun run = runKvtProgram(args);
      ASSERT_EQ(run.status, 0) << input << " " << output << run.err;
      EXPECT_NE(run.out.find("; load "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(", save "), std::string::npos) << run.out;
      EXPECT_EQ(tool::readImageFile(dir.file(output)).pixels, image.pixels) << input << " -> " << output;
    }
  }
  ProgramRun run = runKvtProgram({"call", "KVT_AdjustRGB", in(), "nil", "0", "0", "0", "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  // All of standard output is decoded as one picture, so the report must go to standard error; a
  // line of text in between would damage the data.
  EXPECT_EQ(tool::decodeImage(std::vector<uint8_t>(run.out.begin(), run.out.end()), "stdout").pixels, image.pixels);
  EXPECT_NE(run.err.find("written to standard output"), std::string::npos) << run.err;
  // Standard output has no extension to choose a format by, so --format does it. BMP data begins
  // with the letters BM.
  run = runKvtProgram({"call", "--format", "bmp", "KVT_AdjustRGB", in(), "nil", "0", "0", "0", "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 2), "BM");
  run = runKvtProgram({"call", "--png-level", "12", "KVT_AdjustRGB", in(), "nil", "0", "0", "0"});
  // An option out of range is bad input, status 2, even though no output file is named.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--png-level: 12 is outside 0 to 9"), std::string::npos) << run.err;
}

// A photograph and a logo with transparency: by default the logo's alpha is
// its mask, so its transparent pixels leave the photograph as it was.
TEST_F(KvtProgram, AlphaIsTheMaskByDefault) {
  tool::Image photo = tool::readImageFile(in());
  tool::Image logo;
  logo.width = 2;
  logo.height = 1;
  // Red is the hidden pixel and green the visible one, so the colour found in the result tells
  // whether the alpha was used.
  logo.pixels = {0xFF0000, 0x00FF00};
  logo.alpha = {0, 255};
  tool::writeFileBytes(dir.file("logo.png"), tool::encodePng(logo));
  // A member can be named by its whole declaration. It contains spaces but is one element of the
  // argument list, so it reaches the program as one argument.
  const std::string composite = "KVT_Composite(extends p as picture, overlay as picture, overlay_fraction as double, left as integer, top as integer) as picture";
  ProgramRun run = runKvtProgram({"call", composite, in(), dir.file("logo.png"), "1", "0", "0", "-o", dir.file("c.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  tool::Image c = tool::readImageFile(dir.file("c.png"));
  EXPECT_EQ(c.pixels[0], photo.pixels[0]);  // under the transparent pixel
  EXPECT_EQ(c.pixels[1], 0x00FF00u);
  // The logo covers two pixels of row 0, placed at 0,0. The other 33 must equal the photograph.
  EXPECT_EQ(std::vector<uint32_t>(c.pixels.begin() + 2, c.pixels.end()), std::vector<uint32_t>(photo.pixels.begin() + 2, photo.pixels.end()));
  // --no-alpha: the logo is opaque.
  run = runKvtProgram({"call", "--no-alpha", composite, in(), dir.file("logo.png"), "1", "0", "0", "-o", dir.file("d.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The red that was hidden at alpha 0 now replaces the photograph's first pixel.
  EXPECT_EQ(tool::readImageFile(dir.file("d.png")).pixels[0], 0xFF0000u);
  // The picture's mask is written back as alpha.
  run = runKvtProgram({"call", "KVT_AdjustRGB_InPlace", dir.file("logo.png"), "nil", "0", "0", "0", "-o", dir.file("e.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  // With zero deltas the call changes no colour. What is tested is the way of the alpha: from file
  // to mask on loading, and from mask to file on saving.
  EXPECT_EQ(tool::readImageFile(dir.file("e.png")).alpha, logo.alpha);
}

// Kernels as 1,4,6,4,1 and colour matrices as a,b,c;d,e,f;g,h,i.
TEST_F(KvtProgram, KernelsAndMatricesAreGivenAsNumbers) {
  tool::Image image = tool::readImageFile(in());
  // One kernel is horizontal and one vertical. With a single 1 in each, a pixel depends on itself
  // alone, so the picture must come back unchanged.
  ProgramRun run = runKvtProgram({"call", "KVT_Convolute", in(), "nil", "1", "1", "-o", dir.file("same.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tool::readImageFile(dir.file("same.png")).pixels, image.pixels);  // a kernel of one coefficient
  run = runKvtProgram({"call", "KVT_Convolute", in(), "nil", "1,2,1", "1", "-o", dir.file("blur.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  tool::Image blur = tool::readImageFile(dir.file("blur.png"));
  // Column 1 of row 0: (p0 + 2 p1 + p2) / 4 per channel.
  uint32_t expected = 0;
  // Each channel is summed and divided by itself, as a sum over the packed word would carry into
  // its neighbour. The division drops the remainder: 10, 20, 31 give 10 + 40 + 31 = 81, and 81 / 4
  // = 20. Column 1 has a neighbour on both sides, so the treatment of edges plays no part.
  for (int sh : {16, 8, 0}) {
    uint32_t sum = ((image.pixels[0] >> sh) & 0xFF) + 2 * ((image.pixels[1] >> sh) & 0xFF) + ((image.pixels[2] >> sh) & 0xFF);
    expected |= (sum / 4) << sh;
  }
  EXPECT_EQ(blur.pixels[1], expected);
  // Red and green exchanged: output j = sum of input i x (i, j).
  run = runKvtProgram({"call", "KVT_AdjustRGB", in(), "nil", "0,1,0;1,0,0;0,0,1", "-o", dir.file("swap.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  tool::Image swapped = tool::readImageFile(dir.file("swap.png"));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    uint32_t p = image.pixels[i];
    // For example, 0x112233 becomes 0x221133: green moves up to red, red down to green, and blue
    // stays.
    EXPECT_EQ(swapped.pixels[i], ((p >> 8) & 0xFF) << 16 | ((p >> 16) & 0xFF) << 8 | (p & 0xFF)) << i;
  }
  // Malformed numbers are caught before the member runs, so these are status 2, and the message
  // starts with the name of the parameter at fault.
  struct Case {
    std::vector<std::string> args;
    const char *expect;
  } bad[] = {
      {{"call", "KVT_Convolute", in(), "nil", "1,2", "1"}, "horiz_convolution: a KVT_Convolution takes an odd number of integer coefficients, 1 to 21"},
      {{"call", "KVT_Convolute", in(), "nil", "1", "1,x,1"}, "vert_convolution: 'x' is not an integer"},
      {{"call", "KVT_AdjustRGB", in(), "nil", "1,0;0,1"}, "cm: a KVT_ColorMatrix is given as three rows of three numbers"},
      {{"call", "KVT_AdjustRGB", in(), "nil", "1,0,0;0,1,0;0,0"}, "cm: a matrix is given row by row"},
  };
  for (const Case &c : bad) {
    ProgramRun r = runKvtProgram(c.args);
    EXPECT_EQ(r.status, 2) << c.expect << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
  }
}

// kvt help MEMBER: the page's entry with its detail lines (the page is built
// into the program), the usage and both examples; --help on a call and on
// the demo is the same help and writes nothing.
TEST_F(KvtProgram, HelpShowsThePageEntryAndExamples) {
  ProgramRun run = runKvtProgram({"help", "KVT_FlipRotate"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The page is read from the source tree, while the program carries its own built-in copy. A
  // program built before the page was edited fails here.
  std::ifstream page(KVT_SOURCE_DIR "/docs/members.md");
  std::string line;
  // True while the lines belong to the wanted entry: set by its heading, kept by lines indented by
  // two spaces, cleared by any other line. The parenthesis in the heading's prefix keeps out
  // members whose names merely begin the same way.
  bool inEntry = false;
  size_t details = 0;
  while (std::getline(page, line)) {
    if (line.rfind("- `KVT_FlipRotate(", 0) == 0) {
      inEntry = true;
      continue;
    }
    if (inEntry && line.rfind("  ", 0) == 0) {
      EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line;
      ++details;
    } else {
      inEntry = false;
    }
  }
  // Guards against an empty success: if the page can't be opened or the entry is gone, the loop
  // above checks nothing and this count is 0.
  EXPECT_GE(details, 2u);
  EXPECT_NE(run.out.find("clockwise"), std::string::npos);
  EXPECT_NE(run.out.find("example: kvt call KVT_FlipRotate photo.jpg true false 1 -o out.png"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Dim p2 As Picture = p.KVT_FlipRotate(True, False, 1)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("If p2 = Nil Then MsgBox KVT_GetErrorMessage(KVT_GetLastError)"), std::string::npos) << run.out;
  // Asking for help inside a call needs none of the member's arguments and prints exactly the same
  // text.
  EXPECT_EQ(runKvtProgram({"call", "KVT_FlipRotate", "--help"}).out, run.out);
  // An overloaded name shows every overload.
  run = runKvtProgram({"help", "KVT_AdjustRGB"});
  EXPECT_NE(run.out.find("picture.KVT_AdjustRGB(rect as KVT_Rectangle, cm as KVT_ColorMatrix) as picture"), std::string::npos);
  EXPECT_NE(run.out.find("picture.KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer"), std::string::npos);
  // kvt help alone: every member in one line.
  run = runKvtProgram({"help"});
  ASSERT_EQ(run.status, 0);
  // The members registered in this process are the reference, so a newly added one is expected in
  // the help without a change here. The bytes after the name are a UTF-8 dash.
  for (const tool::Callable &c : tool::callables(host())) EXPECT_NE(run.out.find(" " + c.name() + " \xE2\x80\x94 "), std::string::npos) << c.name();
  run = runKvtProgram({"help", "KVT_Nothing"});
  EXPECT_EQ(run.status, 2);
  std::string demo = dir.file("--help");
  run = runKvtProgram({"demo", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("kvt demo [--input PHOTO] [DIR]"), std::string::npos);
  // A demo that took --help for its folder argument would create a folder of that name.
  EXPECT_FALSE(exists("--help"));
}

// --each: the same call on every matching file, a line per file and a summary.
TEST_F(KvtProgram, EachRunsTheCallOnEveryFile) {
  ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
  tool::Image image = tool::readImageFile(in());
  tool::SaveOptions o;
  tool::writeFileBytes(dir.file("in/a.png"), tool::encodePng(image));
  tool::writeFileBytes(dir.file("in/b.tif"), tool::encodeImage(image, tool::FileFormat::Tiff, o));
  writeText(dir.file("in/c.png"), "not a picture");
  writeText(dir.file("in/notes.txt"), "skipped");
  // The pattern matches a.png and c.png, but not b.tif or notes.txt, so the summary counts 2
  // files. It is passed as it stands, and the program expands it. The test doesn't create the
  // output folder; the program has to.
  ProgramRun run = runKvtProgram({"call", "KVT_FlipRotate", "true", "false", "0", "--each", dir.file("in/*.??g"), "-o", dir.file("out")});
  EXPECT_EQ(run.status, 2) << run.err;  // one bad file
  EXPECT_NE(run.out.find("[1/2] " + dir.file("in/a.png") + " -> " + dir.file("out/a.png")), std::string::npos) << run.out;
  // The bad c.png doesn't stop the batch: a.png is still written, and the error shows in the
  // summary and in the final status.
  EXPECT_NE(run.out.find("each: 2 files, 1 written, 0 failed, 1 bad input"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("c.png: not a PNG"), std::string::npos) << run.err;
  run = runKvtProgram({"call", "KVT_FlipRotate", "true", "false", "0", "--each", dir.file("in/[ab].*"), "-o", dir.file("out")});
  EXPECT_EQ(run.status, 2);  // no such name: [ ] is not a wildcard here
  // The question mark stands for exactly one character, so this matches b.tif alone. The output
  // keeps the input's name and format.
  run = runKvtProgram({"call", "KVT_FlipRotate", "true", "false", "0", "--each", dir.file("in/?.tif"), "-o", dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  tool::Image flipped = tool::readImageFile(dir.file("out/b.tif"));
  EXPECT_EQ(flipped.pixels[0], image.pixels[6]);  // row 0 mirrored, 7 wide
  // This file comes from the first run. It must have survived the later runs into the same folder.
  EXPECT_EQ(tool::readImageFile(dir.file("out/a.png")).pixels[0], image.pixels[6]);
  // Nine quarter turns are outside 0 to 3. The file is good and the member refuses, so the batch
  // ends with 1 and not 2.
  run = runKvtProgram({"call", "KVT_FlipRotate", "true", "false", "9", "--each", dir.file("in/a.png"), "-o", dir.file("out")});
  EXPECT_EQ(run.status, 1);  // the member failed
}

TEST_F(KvtProgram, ListShowsEveryRegisteredMember) {
  ProgramRun run = runKvtProgram({"list"});
  ASSERT_EQ(run.status, 0);
  for (const tool::Callable &c : tool::callables(host())) {
    std::string line = "  " + std::string(c.property ? "property " : "") + c.declaration();
    // A property without a setter can't be assigned, and the list must mark it so.
    bool readOnly = c.property != nullptr && c.property->setter == nullptr;
    // The newline is part of the search text, so a declaration can't pass by being the beginning
    // of a longer line, and a writable property can't pass with a read-only mark.
    EXPECT_NE(run.out.find(line + (readOnly ? " (read-only)\n" : "\n")), std::string::npos) << c.qualified();
  }
  EXPECT_LT(run.out.find("Global methods"), run.out.find("Extension of picture"));
  EXPECT_LT(run.out.find("Extension of picture"), run.out.find("Class KVT_Rectangle"));
}

TEST_F(KvtProgram, DemoWritesAGalleryOfEveryPictureMember) {
  std::string out = dir.file("gallery");
  ProgramRun run = runKvtProgram({"demo", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("demo: open " + out + "/index.html"), std::string::npos) << run.out;
  std::vector<uint8_t> page = readFile(out + "/index.html");
  std::string html(page.begin(), page.end());
  size_t members = 0;
  for (const tool::Callable &c : tool::callables(host())) {
    // The program's own rule decides which members belong in the gallery, so the page and the
    // count below are held to the same selection.
    if (!tool::isDemoMember(host(), c)) continue;
    ++members;
    std::string escaped;
    // The page holds escaped text, so the expected name needs the same escaping before it can be
    // found there.
    for (char ch : c.qualified()) escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    EXPECT_NE(html.find("<code class=\"decl\">" + escaped + "</code>"), std::string::npos) << c.qualified();
  }
  EXPECT_NE(run.out.find(std::to_string(members) + " picture members run, 0 failed"), std::string::npos) << run.out;
  size_t img = html.find("-KVT_AdjustRGB.png\"");
  ASSERT_NE(img, std::string::npos);
  // Cuts the file name out of the page: back from the match to the opening quote, then the part in
  // between plus the known ending. This way the test needn't know what precedes the member's name.
  std::string file = html.substr(html.rfind('"', img) + 1, img - html.rfind('"', img) - 1) + "-KVT_AdjustRGB.png";
  EXPECT_EQ(tool::readImageFile(out + "/" + file).width, 640) << file;  // the picture made in code
  EXPECT_EQ(tool::readImageFile(out + "/mask.png").width, 640);

  // Each card: before and after, the rectangle outlined, the call that reproduces it.
  size_t card = html.find("<div class=\"name\">KVT_AdjustRGB_InPlace</div>");
  ASSERT_NE(card, std::string::npos);
  // The card runs up to the next one. For the last card find gives npos, and substr then stops at
  // the end of the page.
  std::string one = html.substr(card, html.find("<div class=\"card", card) - card);
  EXPECT_NE(one.find("<img src=\"input.png\" alt=\"before\">"), std::string::npos) << one;
  // The outline is placed in percent, so it fits at any display size: 160 of 640 is 25 %, and 320
  // of 640 is 50 %.
  EXPECT_NE(one.find("class=\"rect\" style=\"left:25.000%;top:25.000%;width:50.000%;height:50.000%\""), std::string::npos) << one;
  EXPECT_NE(one.find("<code class=\"cmd\">kvt call KVT_AdjustRGB_InPlace input.png 160,120,320,240 60 20 -40 -o "), std::string::npos) << one;
  EXPECT_NE(one.find("loading the arguments"), std::string::npos) << one;
  // The command on the card gives the card's picture.
  size_t cmd = one.find("-o ", one.find("code class=\"cmd\"")) + 3;
  std::string cardFile = one.substr(cmd, one.find('<', cmd) - cmd);
  // The card names input.png without a folder; here the gallery's path is put in front, since the
  // test runs from elsewhere. The other arguments are those on the card.
  ProgramRun again = runKvtProgram({"call", "KVT_AdjustRGB_InPlace", out + "/input.png", "160,120,320,240", "60", "20", "-40", "-o", dir.file("again.png")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(tool::readImageFile(dir.file("again.png")).pixels, tool::readImageFile(out + "/" + cardFile).pixels);

  // On the user's own picture; a broken one is refused before anything is written.
  tool::SaveOptions o;
  tool::writeFileBytes(dir.file("photo.jpg"), tool::encodeImage(tool::readImageFile(out + "/input.png"), tool::FileFormat::Jpeg, o));
  run = runKvtProgram({"demo", "--input", dir.file("photo.jpg"), dir.file("mine")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("0 failed"), std::string::npos) << run.out;
  // Just the first three bytes of a JPEG: enough to look like one, with no picture behind them.
  writeText(dir.file("broken.jpg"), "\xFF\xD8\xFF");
  run = runKvtProgram({"demo", "--input", dir.file("broken.jpg"), dir.file("never")});
  EXPECT_EQ(run.status, 2);
  // The folder must not exist at all, so the input has to be decoded before the folder is made.
  EXPECT_FALSE(exists(dir.file("never")));

  // Its own folder it may write again; a folder with anything else in it it refuses.
  EXPECT_EQ(runKvtProgram({"demo", out}).status, 0);
  writeText(out + "/notes.txt", "mine");
  run = runKvtProgram({"demo", out});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("notes.txt: not written by kvt demo"), std::string::npos) << run.err;
  std::string foreign = dir.file("foreign");
  ASSERT_EQ(::mkdir(foreign.c_str(), 0755), 0);
  // The name index.html alone doesn't make a folder the demo's own; what the file contains counts.
  writeText(foreign + "/index.html", "mine");
  run = runKvtProgram({"demo", foreign});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("was not made by kvt demo"), std::string::npos) << run.err;
  // Refusal must come before any writing: the existing page still has its four bytes.
  EXPECT_EQ(readFile(foreign + "/index.html"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
}

}  // namespace
}  // namespace kvt::test
