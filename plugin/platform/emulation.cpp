// Emulation of the few Windows memory and GDI calls the plugin makes, for the
// native build. The handle formats are fixed by the host contract: a DIB
// section handle points to an EmulatedSection, a global memory handle is the
// address of the packed DIB it holds. Shared by the plugin and the stand-in
// host so that both see the same handles.
#include "platform.h"

#include <cstring>
#include <mutex>
#include <set>

namespace {

struct EmulatedDC {
  unsigned magic;
  HGDIOBJ selected;
};
constexpr unsigned kDcMagic = 0x4B564443u;  // "KVDC"

std::mutex &brokenMutex() {
  static std::mutex m;
  return m;
}
std::set<HANDLE> &brokenHandles() {
  static std::set<HANDLE> s;
  return s;
}
bool isBroken(HANDLE h) {
  std::lock_guard<std::mutex> lock(brokenMutex());
  return brokenHandles().count(h) != 0;
}

}  // namespace

extern "C" {

int GetObjectA(HANDLE h, int size, void *out) {
  if (h == nullptr || size <= 0 || isBroken(h)) return 0;
  size_t n = static_cast<size_t>(size);
  if (n > sizeof(DIBSECTION)) n = sizeof(DIBSECTION);
  if (out != nullptr) std::memcpy(out, &static_cast<EmulatedSection *>(h)->section, n);
  return static_cast<int>(n);
}

LPVOID GlobalLock(HGLOBAL h) {
  if (h == nullptr || isBroken(h)) return nullptr;
  return h;
}

BOOL GlobalUnlock(HGLOBAL) { return 0; }

HDC CreateCompatibleDC(HDC) { return new EmulatedDC{kDcMagic, nullptr}; }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto *d = static_cast<EmulatedDC *>(dc);
  if (d == nullptr || d->magic != kDcMagic) return nullptr;
  HGDIOBJ old = d->selected;
  d->selected = object;
  // Windows hands back the DC's stock bitmap on the first selection; any
  // non-null value serves the caller, who only selects it back.
  return old != nullptr ? old : dc;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD *out) {
  auto *d = static_cast<EmulatedDC *>(dc);
  if (d == nullptr || d->magic != kDcMagic || d->selected == nullptr || d->selected == dc) return 0;
  if (isBroken(d->selected)) return 0;
  const auto *s = static_cast<const EmulatedSection *>(d->selected);
  unsigned bits = s->section.dsBmih.biBitCount;
  if (bits > 8) return 0;
  UINT entries = s->section.dsBmih.biClrUsed != 0 ? s->section.dsBmih.biClrUsed : (1u << bits);
  if (entries > 256) entries = 256;
  if (start >= entries) return 0;
  UINT n = entries - start < count ? entries - start : count;
  std::memcpy(out, s->colours + start, n * sizeof(RGBQUAD));
  return n;
}

BOOL DeleteDC(HDC dc) {
  auto *d = static_cast<EmulatedDC *>(dc);
  if (d == nullptr || d->magic != kDcMagic) return 0;
  d->magic = 0;
  delete d;
  return 1;
}

void kvt_emu_mark_broken(HANDLE h) {
  std::lock_guard<std::mutex> lock(brokenMutex());
  brokenHandles().insert(h);
}

void kvt_emu_forget_handle(HANDLE h) {
  std::lock_guard<std::mutex> lock(brokenMutex());
  brokenHandles().erase(h);
}

}  // extern "C"
