// The stand-in host's objects, registration records and accounting.
#include <cstring>
#include <sstream>
#include <utility>

#include "host_impl.h"

namespace kvt::standin {
namespace {

// Runs plugin code inside this process and keeps the books on it. Registration calls fill tables
// of globals, classes and properties, which the find methods and instance() read. New objects
// start with one reference and are entered in impl_ under the address handed out as their handle,
// where later calls look them up. Plugin code called here runs between beginCall and endCall; when
// the outermost call ends, locks left behind and references released too often become violations.
// A new host covers the previous one and its destructor puts that one back, so hosts must end in
// reverse order.
Host *g_current = nullptr;

// Reads a pixel narrower than a byte, the leftmost pixel lying in the highest bits. With depth 4
// and x 3 the pixel starts at bit 12, so the shift is 8 - 4 - 4 = 0 and the low half of row[1] is
// returned. The depth must divide 8, or a pixel would straddle two bytes.
int32_t bitsAt(const uint8_t *row, int32_t x, int32_t depth) {
  int64_t bit = int64_t{x} * depth;
  int shift = 8 - depth - static_cast<int>(bit & 7);
  return (row[bit >> 3] >> shift) & ((1 << depth) - 1);
}

// Changes one pixel and keeps its neighbours in the same byte. With depth 4, x 2 and v 0x1A the
// shift is 4 and the mask 15: the high half of row[1] becomes 0xA, the extra bit of v is dropped
// and the low half stays.
void setBitsAt(uint8_t *row, int32_t x, int32_t depth, uint32_t v) {
  int64_t bit = int64_t{x} * depth;
  int shift = 8 - depth - static_cast<int>(bit & 7);
  uint32_t m = (1u << depth) - 1;
  uint8_t &b = row[bit >> 3];
  b = static_cast<uint8_t>((b & ~(m << shift)) | ((v & m) << shift));
}

}  // namespace

InstanceRec::~InstanceRec() { std::free(memory); }

Host::Host() : Host(Options{}) {}

Host::Host(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  for (const std::string &name : options_.removedEntryPoints) removed_.insert(name);
  previous_ = g_current;
  g_current = this;
}

Host::~Host() {
  // A host that ends runs the destructors of the instances still alive, then
  // lets the plugin go.
  destroyInstances();
  // The library goes after the instances, because their destructors are functions the plugin
  // registered. g_current is put back last, so those destructors still find this host.
  unloadLibrary(*impl_);
  impl_->livePictures.clear();
  impl_->objects.clear();
  g_current = previous_;
}

Host *Host::current() { return g_current; }

void Host::start(void (*pluginMain)(kvt::Resolver)) {
  beginCall();
  pluginMain(resolver());
  endCall(nullptr);
}

// --- registration ---

void Host::registerGlobal(const kvt::MethodRecord *record) {
  if (record == nullptr || record->declaration == nullptr) {
    violation("PluginRegisterMethod: record without a declaration");
    return;
  }
  if (record->flags != 0) violation("PluginRegisterMethod: flags not 0");
  globals_.push_back(MemberInfo{"", record->declaration, record->function, record->setter});
}

// Copies a class definition into the host's own tables and writes hostData back into the plugin's
// structure. A null definition or name rejects the class; the other problems are reported and
// registration goes on.
void Host::registerClassDefinition(kvt::ClassDefinition *def, bool extension) {
  if (def == nullptr || def->name == nullptr) {
    violation("class registration without a name");
    return;
  }
  ClassInfo info;
  info.name = def->name;
  info.version = def->version;
  info.dataSize = def->dataSize;
  info.constructor = def->constructor;
  info.destructor = def->destructor;
  info.extension = extension;
  for (void *r : def->reserved) info.reservedWords.push_back(r == nullptr ? 0u : 1u);
  // A handle is the start of an instance's memory, and the plugin's data begins this many bytes
  // after it. instance() and data() use the same constant, so the three must agree.
  def->hostData = extension ? 0 : kInstanceDataOffset;
  std::string scope = extension ? "picture" : info.name;
  if (extension && info.name != "picture") violation("class extension of something other than picture");
  // Hosts before 5.9 read 12-byte method records.
  info.methodRecordSize = options_.version < 5.9 ? sizeof(kvt::OldMethodRecord) : sizeof(kvt::MethodRecord);
  const auto *bytes = static_cast<const uint8_t *>(def->methods);
  for (int32_t i = 0; i < def->methodCount && bytes != nullptr; ++i) {
    kvt::MethodRecord m{};
    // The step is the record size of the emulated version, not sizeof(m): with 12-byte records,
    // record 2 starts at byte 24. Fields that a short record lacks keep the zeros of m{}.
    std::memcpy(&m, bytes + static_cast<size_t>(i) * info.methodRecordSize, info.methodRecordSize);
    if (info.methodRecordSize == sizeof(kvt::OldMethodRecord)) m.flags = 0;
    if (m.declaration == nullptr) {
      violation("method record without a declaration in " + info.name);
      continue;
    }
    info.methods.push_back(MemberInfo{scope, m.declaration, m.function, m.setter});
  }
  for (int32_t i = 0; i < def->propertyCount && def->properties != nullptr; ++i) {
    const kvt::PropertyRecord &p = def->properties[i];
    if (p.reserved[0] != 0 || p.reserved[1] != 0 || p.reserved[2] != 0) violation("property reserved words not 0");
    info.properties.push_back(PropertyInfo{scope, p.group ? p.group : "", p.name ? p.name : "", p.type ? p.type : "",
                                           p.flags, p.getter, p.setter, p.param});
  }
  classes_.push_back(std::move(info));
}

const ClassInfo *Host::classInfo(const std::string &name) const {
  for (const ClassInfo &c : classes_) {
    if (c.name == name && !c.extension) return &c;
  }
  return nullptr;
}

const MemberInfo *Host::findMember(const std::string &scope, const std::string &declaration) const {
  if (scope.empty()) {
    for (const MemberInfo &m : globals_) {
      if (m.declaration == declaration) return &m;
    }
    return nullptr;
  }
  for (const ClassInfo &c : classes_) {
    // The scope "picture" reaches the extensions and no ordinary class, even one of that name;
    // another scope reaches the ordinary class named so. Several extensions may match, so the
    // search goes on past one without the member.
    if ((scope == "picture") != c.extension || (!c.extension && c.name != scope)) continue;
    for (const MemberInfo &m : c.methods) {
      if (m.declaration == declaration) return &m;
    }
  }
  return nullptr;
}

const PropertyInfo *Host::findProperty(const std::string &scope, const std::string &name) const {
  for (const ClassInfo &c : classes_) {
    if ((scope == "picture") != c.extension || (!c.extension && c.name != scope)) continue;
    for (const PropertyInfo &p : c.properties) {
      if (p.name == name) return &p;
    }
  }
  return nullptr;
}

const PropertyInfo &Host::property(const std::string &scope, const std::string &name, char letter, bool setter) {
  const PropertyInfo *p = findProperty(scope, name);
  if (p == nullptr) throw std::runtime_error("no property " + scope + "." + name);
  // The property's type is turned into a letter by wrapping it in a made-up declaration, so
  // properties and methods share one parser. A caller expecting another C type is stopped here,
  // before the accessor is called with it.
  Signature sig = parseDeclaration("", "x() as " + p->type);
  if (sig.result != letter) throw std::runtime_error("property " + name + " is of type " + p->type);
  if (setter ? p->setter == nullptr : p->getter == nullptr)
    throw std::runtime_error("property " + name + (setter ? " cannot be set" : " cannot be read"));
  return *p;
}

// --- pictures ---

Obj Host::picture(int32_t width, int32_t height, int32_t depth, PictureOptions o) {
  auto rec = std::make_unique<PictureRec>();
  rec->width = width;
  rec->height = height;
  rec->depth = depth;
  rec->kind = o.kind;
  rec->topDown = o.topDown;
  // On failure the record is still owned by rec and goes with it; nothing has been entered in the
  // tables yet.
  if (!makePictureStorage(*rec, 0, !options_.benchmark)) return nullptr;
  PictureRec *raw = rec.get();
  impl_->add(std::move(rec), raw);
  impl_->livePictures.insert(raw);
  return raw;
}

// Looks the handle up by address before touching it, so a foreign pointer is never dereferenced.
// Destroyed pictures are still found, as tombstones, and get an error of their own.
static PictureRec &pictureOf(Host &h, Obj pic) {
  ObjectRec *rec = h.impl().find(pic);
  if (rec == nullptr || rec->type != ObjectRec::kPicture) throw std::runtime_error("not a picture");
  if (rec->dead) throw std::runtime_error("picture was destroyed");
  return *static_cast<PictureRec *>(rec);
}

PictureInfo Host::info(Obj pic) {
  PictureRec &p = pictureOf(*this, pic);
  return PictureInfo{p.width, p.height, p.depth, p.kind, p.topDown, p.rowBytes};
}

// Returns the stored value, not a converted colour. Here y counts rows in memory order, since
// topDown is not consulted; in a bottom-up picture, row 0 is the lowest one.
uint32_t Host::pixel(Obj pic, int32_t x, int32_t y) {
  PictureRec &p = pictureOf(*this, pic);
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) throw std::out_of_range("pixel outside the picture");
  uint32_t v = 0;
  withPixels(p, [&](uint8_t *bits) {
    uint8_t *row = bits + static_cast<size_t>(y) * p.rowBytes;
    switch (p.depth) {
      case 32: std::memcpy(&v, row + x * 4, 4); break;
      case 24: v = row[x * 3] | (row[x * 3 + 1] << 8) | (uint32_t{row[x * 3 + 2]} << 16); break;
      case 16: v = row[x * 2] | (row[x * 2 + 1] << 8); break;
      case 8: v = row[x]; break;
      default: v = static_cast<uint32_t>(bitsAt(row, x, p.depth)); break;
    }
  });
  return v;
}

// Takes the same memory rows as pixel(). Bits beyond the depth are dropped: 0x12345 written at
// depth 16 is stored as 0x2345.
void Host::setPixel(Obj pic, int32_t x, int32_t y, uint32_t v) {
  PictureRec &p = pictureOf(*this, pic);
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) throw std::out_of_range("pixel outside the picture");
  withPixels(p, [&](uint8_t *bits) {
    uint8_t *row = bits + static_cast<size_t>(y) * p.rowBytes;
    switch (p.depth) {
      case 32: std::memcpy(row + x * 4, &v, 4); break;
      case 24:
        row[x * 3] = static_cast<uint8_t>(v);
        row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
        break;
      case 16:
        row[x * 2] = static_cast<uint8_t>(v);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        break;
      case 8: row[x] = static_cast<uint8_t>(v); break;
      default: setBitsAt(row, x, p.depth, v); break;
    }
  });
}

// Goes through setPixel, so padding at the end of a row keeps its old bytes, and each pixel costs
// a lookup and a withPixels call.
void Host::fill(Obj pic, uint32_t stored) {
  PictureInfo i = info(pic);
  for (int32_t y = 0; y < i.height; ++y)
    for (int32_t x = 0; x < i.width; ++x) setPixel(pic, x, y, stored);
}

std::vector<uint8_t> Host::bytes(Obj pic) {
  PictureRec &p = pictureOf(*this, pic);
  std::vector<uint8_t> out(static_cast<size_t>(p.rowBytes) * p.height);
  withPixels(p, [&](uint8_t *bits) { std::memcpy(out.data(), bits, out.size()); });
  return out;
}

// Takes the layout that bytes() returns, padding included: with rowBytes 12 and height 4, exactly
// 48 bytes. Another size is refused before anything is written.
void Host::setBytes(Obj pic, const std::vector<uint8_t> &b) {
  PictureRec &p = pictureOf(*this, pic);
  size_t n = static_cast<size_t>(p.rowBytes) * p.height;
  if (b.size() != n) throw std::runtime_error("setBytes: wrong size");
  withPixels(p, [&](uint8_t *bits) { std::memcpy(bits, b.data(), n); });
}

void Host::setPalette(Obj pic, const std::vector<uint32_t> &colours) { writePalette(pictureOf(*this, pic), colours); }
std::vector<uint32_t> Host::palette(Obj pic) { return readPalette(pictureOf(*this, pic)); }

Obj Host::mask(Obj pic) { return pictureOf(*this, pic).mask; }

Obj Host::addMask(Obj pic, int32_t depth) {
  PictureRec &p = pictureOf(*this, pic);
  return addMask(pic, depth, p.width, p.height);
}

Obj Host::addMask(Obj pic, int32_t depth, int32_t width, int32_t height) {
  PictureRec &p = pictureOf(*this, pic);
  // A picture has at most one mask. A second request returns the existing one, whatever depth or
  // size it asks for.
  if (p.mask != nullptr) return p.mask;
  Obj m = picture(width, height, depth, PictureOptions{p.kind, p.topDown});
  // The new picture's first reference passes to p.mask, and release() gives it back when the owner
  // dies; the caller gets a borrowed handle. If the storage failed, both are null.
  p.mask = static_cast<PictureRec *>(m);
  return m;
}

void *Host::sectionHandle(Obj pic) {
  PictureRec &p = pictureOf(*this, pic);
  return p.kind == Kind::Section ? p.handle : nullptr;
}

void Host::setLockBehaviour(Obj pic, LockBehaviour b) { pictureOf(*this, pic).behaviour = b; }
int32_t Host::lockCount(Obj pic) { return pictureOf(*this, pic).locks; }

// --- other objects ---

HostString *Host::string(std::string text) {
  auto rec = std::make_unique<StringRec>();
  rec->bytes = std::move(text);
  rec->hs.length = static_cast<int32_t>(rec->bytes.size());
  // The pointer is taken once the text is in its final place. Moving rec into the table moves the
  // unique_ptr, not the record, so both this pointer and the handle stay valid.
  rec->hs.bytes = rec->bytes.data();
  HostString *handle = &rec->hs;
  impl_->add(std::move(rec), handle);
  return handle;
}

std::string Host::text(const HostString *s) {
  if (s == nullptr || s->bytes == nullptr || s->length <= 0) return "";
  return std::string(s->bytes, static_cast<size_t>(s->length));
}

Obj Host::intArray(const std::vector<int32_t> &values) {
  auto rec = std::make_unique<ArrayRec>();
  rec->values = values;
  ArrayRec *raw = rec.get();
  impl_->add(std::move(rec), raw);
  return raw;
}

Obj Host::memoryBlock(int32_t size) {
  auto rec = std::make_unique<BlockRec>();
  // One byte more than asked, so even an empty block has an address.
  rec->bytes.assign(static_cast<size_t>(size > 0 ? size : 0) + 1, 0);
  BlockRec *raw = rec.get();
  impl_->add(std::move(rec), raw);
  return raw;
}

std::vector<uint8_t> Host::memoryBytes(Obj block) {
  ObjectRec *rec = impl_->find(block);
  if (rec == nullptr || rec->type != ObjectRec::kBlock) throw std::runtime_error("not a memory block");
  if (rec->dead) throw std::runtime_error("memory block was destroyed");
  const std::vector<uint8_t> &b = static_cast<BlockRec *>(rec)->bytes;
  // Leaves off the extra byte that memoryBlock adds, so a block asked for with size 0 or less
  // reads as empty.
  return std::vector<uint8_t>(b.begin(), b.end() - 1);
}

Obj Host::instance(const std::string &className) {
  const ClassInfo *cls = classInfo(className);
  if (cls == nullptr) throw std::runtime_error("no class " + className);
  auto rec = std::make_unique<InstanceRec>();
  rec->cls = cls;
  // Zeroed memory for the offset and the data together: a dataSize of 40 gives 56 bytes. It is
  // freed with the record, not at the last release.
  rec->memory = static_cast<uint8_t *>(std::calloc(1, static_cast<size_t>(kInstanceDataOffset + cls->dataSize)));
  uint8_t *handle = rec->memory;
  // Entered before the constructor runs, so host calls the constructor makes with this handle find
  // the instance.
  impl_->add(std::move(rec), handle);
  if (cls->constructor != nullptr) {
    beginCall();
    reinterpret_cast<void (*)(Obj)>(cls->constructor)(handle);
    endCall(nullptr);
  }
  return handle;
}

void *Host::data(Obj inst) {
  ObjectRec *rec = impl_->find(inst);
  if (rec == nullptr || rec->type != ObjectRec::kInstance) throw std::runtime_error("not an instance");
  // A dead instance is accepted too: its memory outlives the last release, and it is already
  // marked dead while its destructor runs.
  return static_cast<uint8_t *>(inst) + kInstanceDataOffset;
}

int32_t Host::refs(Obj object) {
  ObjectRec *rec = impl_->find(object);
  return rec == nullptr || rec->dead ? 0 : rec->refs;
}

bool Host::alive(Obj object) {
  ObjectRec *rec = impl_->find(object);
  return rec != nullptr && !rec->dead;
}

bool Host::isPicture(Obj object) {
  ObjectRec *rec = impl_->find(object);
  return rec != nullptr && !rec->dead && rec->type == ObjectRec::kPicture;
}

void Host::retain(Obj object) {
  ObjectRec *rec = impl_->find(object);
  if (rec != nullptr && !rec->dead) ++rec->refs;
}

void Host::release(Obj object) {
  ObjectRec *rec = impl_->find(object);
  if (rec == nullptr || rec->dead) return;
  if (rec->refs <= 0) {
    violation("reference released that nobody held");
    return;
  }
  if (--rec->refs > 0) return;
  // Destroyed: records stay as tombstones so a later use is reported, not a crash.
  rec->dead = true;
  // The dead mark is already set, so a retain or release of this same object from its destructor
  // does nothing, and the destructor cannot run twice.
  if (rec->type == ObjectRec::kInstance) {
    auto *inst = static_cast<InstanceRec *>(rec);
    if (inst->cls->destructor != nullptr) {
      beginCall();
      reinterpret_cast<void (*)(Obj)>(inst->cls->destructor)(object);
      endCall(nullptr);
    }
  } else if (rec->type == ObjectRec::kPicture) {
    auto *p = static_cast<PictureRec *>(rec);
    impl_->livePictures.erase(p);
    if (p->locks != 0) violation("picture destroyed while locked");
    PictureRec *m = p->mask;
    // The link is cut before the mask is released. The mask loses just the owner's reference, so
    // it lives on if someone else holds one.
    p->mask = nullptr;
    p->freeStorage();
    if (m != nullptr) release(m);
  } else if (rec->type == ObjectRec::kString) {
    auto *s = static_cast<StringRec *>(rec);
    s->bytes.clear();
    s->bytes.shrink_to_fit();
  } else if (rec->type == ObjectRec::kBlock) {
    // The bytes go with the block, as a string's do; the tombstone stays.
    auto *b = static_cast<BlockRec *>(rec);
    b->bytes.clear();
    b->bytes.shrink_to_fit();
  }
}

// Ends the live instances whatever their reference counts, in handle order rather than order of
// creation. Destructors may create objects meanwhile, because inserting into a std::map leaves
// iterators valid.
void Host::destroyInstances() {
  for (auto &entry : impl_->objects) {
    ObjectRec *rec = entry.second.get();
    if (rec->type != ObjectRec::kInstance || rec->dead) continue;
    rec->dead = true;
    auto *inst = static_cast<InstanceRec *>(rec);
    if (inst->cls->destructor != nullptr) {
      beginCall();
      reinterpret_cast<void (*)(Obj)>(inst->cls->destructor)(inst->memory);
      endCall(nullptr);
    }
  }
}

// --- accounting ---

void Host::beginCall() { ++callDepth_; }

void Host::endCall(const void *returned) {
  if (returned != nullptr) {
    ObjectRec *rec = impl_->find(returned);
    if (rec == nullptr || rec->dead) {
      violation("returned something that is not a live host object");
    } else {
      pluginRefs_ -= 1;  // the caller now owns the returned reference
    }
  }
  // Calls nest, for instance when a plugin call releases an instance whose destructor then runs.
  // Going from 2 to 1 checks nothing, since the outer call may still rightly hold locks.
  if (--callDepth_ == 0) checkAfterCall();
}

int32_t Host::lockedPictures() {
  int32_t n = 0;
  for (PictureRec *p : impl_->livePictures) {
    if (p->locks != 0 || globalLockCount(*p) != 0) ++n;
  }
  return n;
}

// Turns what a finished call left behind into violations, then resets each count, so the next call
// is not blamed for the same fault.
void Host::checkAfterCall() {
  for (PictureRec *p : impl_->livePictures) {
    if (p->locks != 0) {
      std::ostringstream s;
      s << "picture " << p->width << "x" << p->height << "x" << p->depth << " left locked " << p->locks << " time(s)";
      violation(s.str());
      p->locks = 0;
    }
    if (int32_t g = globalLockCount(*p)) {
      violation("packed picture left with GlobalLock count " + std::to_string(g));
      while (globalLockCount(*p) > 0) GlobalUnlock(static_cast<HGLOBAL>(p->handle));
    }
  }
  if (pluginRefs_ < 0) {
    violation("plugin released " + std::to_string(-pluginRefs_) + " reference(s) more than it held");
    pluginRefs_ = 0;
  }
}

void Host::violation(const std::string &what) { violations_.push_back(what); }

// --- fault injection ---

void Host::failCall(int64_t n) {
  // The counters restart here, so n counts from this moment and not from the start of the host.
  clearFaults();
  failAt_ = n;
}

void Host::failCallOf(const std::string &function, int64_t n) {
  clearFaults();
  failFunction_ = function;
  failAt_ = n;
}

void Host::clearFaults() {
  failAt_ = 0;
  failFunction_.clear();
  fallibleCalls_ = 0;
  functionCalls_ = 0;
  faultFired_ = false;
}

// Answers true once per armed fault. After failCallOf("f", 2) the first call of f gives false, the
// second true and the third false again, as the counter has passed 2. Without a function name the
// count runs over all callers; an n of 0 or less never fires.
bool Host::shouldFail(const char *function) {
  ++fallibleCalls_;
  if (failAt_ <= 0) return false;
  if (!failFunction_.empty()) {
    if (failFunction_ != function) return false;
    if (++functionCalls_ != failAt_) return false;
  } else if (fallibleCalls_ != failAt_) {
    return false;
  }
  faultFired_ = true;
  return true;
}

}  // namespace kvt::standin
