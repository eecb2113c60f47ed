// The cases the fast-path tests run through: every depth a picture can
// have, with every form (kind and row order) the platform makes at that
// depth, for a number of random rounds each, each case named for its
// trace.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {

// Every instruction-set level from widest down to plain C++, widest first:
// the levels a differential test holds to the general path.
inline std::vector<Isa> levelsUpTo(Isa widest) {
  std::vector<Isa> out;
  for (Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kSse2, Isa::kScalar}) {
    if (isa <= widest) out.push_back(isa);
  }
  return out;
}

inline std::string isaName(Isa isa) {
  switch (isa) {
    case Isa::kAvx512: return "AVX-512";
    case Isa::kAvx2: return "AVX2";
    case Isa::kSse2: return "SSE2";
    default: return "plain";
  }
}

inline constexpr int32_t kPictureDepths[] = {1, 2, 4, 8, 16, 24, 32};

// One of kPictureDepths, picked by rng.
inline int32_t anyDepth(std::mt19937 &rng) { return kPictureDepths[rng() % std::size(kPictureDepths)]; }

struct PictureCase {
  int32_t depth;
  standin::PictureOptions form;
  int round;
  std::string name;  // "depth D FORM round R", or without the round for one round
};

// Depth by depth, form by form, round by round.
inline std::vector<PictureCase> pictureCases(int rounds) {
  std::vector<PictureCase> cases;
  for (int32_t depth : kPictureDepths) {
    for (const standin::PictureOptions &form : allPictureForms()) {
      if (!formSupported(depth, form)) continue;
      for (int round = 0; round < rounds; ++round) {
        std::string name = "depth " + std::to_string(depth) + " " + formName(form);
        if (rounds > 1) name += " round " + std::to_string(round);
        cases.push_back({depth, form, round, name});
      }
    }
  }
  return cases;
}

}  // namespace kvt::test
