// The plugin library exports REALPluginMain and nothing else; the DLL is a
// 32-bit Intel PE that needs no runtime DLL beyond the system's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "standin_host.h"

namespace kvt::test {
namespace {

// A file that cannot be opened gives an empty vector; the size check in the test reports it before
// any header is read.
std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a T at any byte offset, copying because the offset may not be aligned. A read that would
// pass the end gives zero, so a truncated file yields zeros to the parsers rather than a read
// outside the buffer.
template <class T>
T at(const std::vector<uint8_t> &f, size_t offset) {
  T v{};
  if (offset + sizeof(T) <= f.size()) std::memcpy(&v, f.data() + offset, sizeof(T));
  return v;
}

std::string cString(const std::vector<uint8_t> &f, size_t offset) {
  std::string s;
  while (offset < f.size() && f[offset] != 0) s += static_cast<char>(f[offset++]);
  return s;
}

struct Library {
  std::string format;  // "ELF64 x86-64", "PE32 i386", or what was found
  std::set<std::string> exports;
  std::set<std::string> imports;  // DLL names (PE only)
};

Library readElf(const std::vector<uint8_t> &f) {
  Library lib;
  // Byte 4 is the ELF class, 2 for 64 bits; machine 62 is x86-64. The offsets further down hold
  // for the 64-bit layout only, hence the early return.
  bool is64 = f[4] == 2;
  uint16_t machine = at<uint16_t>(f, 18);
  lib.format = std::string(is64 ? "ELF64" : "ELF32") + (machine == 62 ? " x86-64" : " other");
  if (!is64) return lib;
  uint64_t shoff = at<uint64_t>(f, 0x28);
  uint16_t shentsize = at<uint16_t>(f, 0x3A), shnum = at<uint16_t>(f, 0x3C);
  for (uint16_t i = 0; i < shnum; ++i) {
    size_t sh = shoff + size_t{i} * shentsize;
    if (at<uint32_t>(f, sh + 4) != 11) continue;  // SHT_DYNSYM
    uint64_t off = at<uint64_t>(f, sh + 0x18), size = at<uint64_t>(f, sh + 0x20);
    uint32_t link = at<uint32_t>(f, sh + 0x28);
    uint64_t entsize = at<uint64_t>(f, sh + 0x38);
    // A symbol table's link field is the index of the section holding its names, so that section's
    // header gives the file offset to which each name index is added.
    uint64_t strOff = at<uint64_t>(f, shoff + size_t{link} * shentsize + 0x18);
    // The entsize test prevents an endless loop on a zero entry size, and the bound skips an
    // incomplete last entry.
    for (uint64_t s = off; entsize != 0 && s + entsize <= off + size; s += entsize) {
      uint32_t name = at<uint32_t>(f, s);
      uint8_t info = at<uint8_t>(f, s + 4), other = at<uint8_t>(f, s + 5);
      uint16_t shndx = at<uint16_t>(f, s + 6);
      int bind = info >> 4;
      bool defined = shndx != 0;
      // Default (0) and protected (3) symbols can be seen from outside; internal (1) and hidden
      // (2) ones cannot. Together with global (1) or weak (2) binding and a defined section, this
      // picks out the exports.
      bool visible = (other & 3) == 0 || (other & 3) == 3;
      if (defined && visible && (bind == 1 || bind == 2) && name != 0) lib.exports.insert(cString(f, strOff + name));
    }
  }
  return lib;
}

Library readPe(const std::vector<uint8_t> &f) {
  Library lib;
  uint32_t pe = at<uint32_t>(f, 0x3C);
  if (at<uint32_t>(f, pe) != 0x00004550) return lib;
  uint16_t machine = at<uint16_t>(f, pe + 4), sections = at<uint16_t>(f, pe + 6);
  uint16_t optSize = at<uint16_t>(f, pe + 20);
  // The optional header follows the 4-byte signature and the 20-byte file header.
  size_t opt = pe + 24;
  uint16_t magic = at<uint16_t>(f, opt);
  lib.format = std::string(magic == 0x10b ? "PE32" : "PE32+") + (machine == 0x14c ? " i386" : " other");
  if (magic != 0x10b) return lib;
  // The directories start 96 bytes in for PE32 only, so PE32+ has returned by now. Each entry
  // takes 8 bytes, exports first and imports second.
  size_t dirs = opt + 96;
  uint32_t exportRva = at<uint32_t>(f, dirs), importRva = at<uint32_t>(f, dirs + 8);
  size_t sectionTable = opt + optSize;
  // Turns a loaded address into a file offset: with a section at 0x1000 stored at 0x400, 0x1010
  // becomes 0x410. An address in no section gives the file size, where at() reads zero and
  // cString() an empty string.
  auto toOffset = [&](uint32_t rva) -> size_t {
    for (uint16_t i = 0; i < sections; ++i) {
      size_t s = sectionTable + size_t{i} * 40;
      uint32_t va = at<uint32_t>(f, s + 12), vsize = at<uint32_t>(f, s + 8), raw = at<uint32_t>(f, s + 20);
      if (rva >= va && rva < va + std::max(vsize, at<uint32_t>(f, s + 16))) return rva - va + raw;
    }
    return f.size();
  };
  if (exportRva != 0) {
    size_t e = toOffset(exportRva);
    uint32_t count = at<uint32_t>(f, e + 24), names = at<uint32_t>(f, e + 32);
    uint32_t functions = at<uint32_t>(f, e + 20);
    // The set holds names only, so a function exported by ordinal alone would not appear in it;
    // comparing the counts brings it to light.
    EXPECT_EQ(functions, count) << "exports without names";
    for (uint32_t i = 0; i < count; ++i) lib.exports.insert(cString(f, toOffset(at<uint32_t>(f, toOffset(names) + 4 * i))));
  }
  if (importRva != 0) {
    // Import descriptors are 20 bytes each, and the list ends at one whose name address is zero.
    for (size_t d = toOffset(importRva); at<uint32_t>(f, d + 12) != 0; d += 20) {
      std::string name = cString(f, toOffset(at<uint32_t>(f, d + 12)));
      // DLL names ignore case, so they are lowered to match the test's list.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      lib.imports.insert(name);
    }
  }
  return lib;
}

TEST(Exports, OnlyREALPluginMain) {
  std::vector<uint8_t> f = readFile(standin::Host::defaultPluginPath());
  ASSERT_GT(f.size(), 64u) << standin::Host::defaultPluginPath();
  bool elf = f[0] == 0x7F && f[1] == 'E' && f[2] == 'L' && f[3] == 'F';
  bool pe = f[0] == 'M' && f[1] == 'Z';
  ASSERT_TRUE(elf || pe);
  Library lib = elf ? readElf(f) : readPe(f);
#ifdef _WIN32
  EXPECT_EQ(lib.format, "PE32 i386");
  // Only the system's DLLs: the C++ runtime is linked in.
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "gdi32.dll", "user32.dll"};
  for (const std::string &dll : lib.imports) EXPECT_TRUE(system.count(dll)) << "imports " << dll;
#else
  EXPECT_EQ(lib.format, "ELF64 x86-64");
#endif
  EXPECT_EQ(lib.exports, (std::set<std::string>{"REALPluginMain"}));
}

}  // namespace
}  // namespace kvt::test
