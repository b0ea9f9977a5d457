// Fuzz target: the geometry operations with arguments drawn small or
// extreme. The first byte picks the operation; each is checked against a
// property that holds for every argument:
//  - IMGScale: size as asked, every result pixel one source pixel, the
//    chosen source columns (rows) the same for every row (column), in order,
//    each used when growing and none twice when shrinking;
//  - IMGRotate: size W × 92667 >> 16, every pixel a source pixel or 0, the
//    same picture for angles a whole turn apart;
//  - IMGBlit, between two images and within one: equal to a pixel-by-pixel
//    copy in row order over the clipped rectangle, nothing else changed;
//  - IMGLinePoints: count, both ends, and the minor offset of point k being
//    floor((k m + ceil(M / 2)) / M);
//  - IMGDistribute: length, sum, the last entry 1, every run the floor or
//    the ceiling of the mean.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>  // free
#include <vector>

#include "fuzz_support.h"
#include "img/img.h"

namespace {

constexpr int32_t kMaxSide = 16;        // source and destination sides
constexpr int32_t kSmallArgument = 24;  // range of small coordinates
constexpr int64_t kMaxLength = 1 << 16;  // longest list or array checked
constexpr int64_t kGrowthFactor = 92667;  // rotation result growth, 16.16
constexpr int kGrowthShift = 16;
constexpr int32_t kTurn = 1024;  // rotation angles per whole turn

// Image of the given size; pixels numbered 1, 2, ... in row order
// (numbered) or taken from the input, where small bytes give 0.
IMG* MakeImage(fuzz::Input& in, bool numbered) {
  const int32_t width = in.Byte() % (kMaxSide + 1);
  const int32_t height = in.Byte() % (kMaxSide + 1);
  IMG* image = IMGNew();
  fuzz::Require(image != nullptr, "IMGNew");
  IMGResize(image, width, height);
  fuzz::Require(image->pixels != nullptr || width * height == 0, "resize");
  for (int32_t j = 0; j < width * height; ++j) {
    const uint8_t b = in.Byte();
    image->pixels[j] = numbered ? uint32_t(j + 1) : (b < 0x40 ? 0 : b * 0x10101u);
  }
  return image;
}

// Pixel count of an image.
int64_t Count(const IMG* image) { return int64_t{image->width} * image->height; }

void CheckScale(fuzz::Input& in) {
  IMG* source = MakeImage(in, true);
  const int32_t width = in.Argument(kSmallArgument);
  const int32_t height = in.Argument(kSmallArgument);
  if (width >= 0 && height >= 0 && int64_t{width} * height > kMaxLength) {
    IMGFree(&source);
    return;  // valid but slow
  }
  IMG* result = IMGScale(source, width, height);
  if (width < 0 || height < 0) {
    fuzz::Require(result == nullptr, "negative size gave an image");
    IMGFree(&source);
    return;
  }
  fuzz::Require(result != nullptr, "IMGScale gave no image");
  fuzz::Require(result->width == width && result->height == height, "size");
  const int32_t sw = source->width, sh = source->height;
  if (Count(source) == 0) {
    for (int64_t j = 0; j < Count(result); ++j) {
      fuzz::Require(result->pixels[j] == 0, "empty source gave a pixel");
    }
  } else if (Count(result) > 0) {
    // Source column of each result column, source row of each result row.
    std::vector<int32_t> columns(width), rows(height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = result->pixels[int64_t{y} * width + x];
        fuzz::Require(v >= 1 && v <= uint32_t(sw * sh), "pixel not a source pixel");
        const int32_t cx = int32_t(v - 1) % sw, cy = int32_t(v - 1) / sw;
        if (y == 0) columns[x] = cx;
        if (x == 0) rows[y] = cy;
        fuzz::Require(columns[x] == cx && rows[y] == cy, "inconsistent sampling");
      }
    }
    auto checkAxis = [](const std::vector<int32_t>& picks, int32_t side) {
      for (size_t k = 1; k < picks.size(); ++k) {
        const int32_t step = picks[k] - picks[k - 1];
        fuzz::Require(step >= 0, "sampling out of order");
        if (int32_t(picks.size()) <= side) fuzz::Require(step >= 1, "repeat");
      }
      if (int32_t(picks.size()) >= side) {
        for (int32_t s = 0; s < side; ++s) {
          fuzz::Require(std::count(picks.begin(), picks.end(), s) >= 1,
                        "a source line left out when growing");
        }
      }
    };
    checkAxis(columns, sw);
    checkAxis(rows, sh);
  }
  IMGFree(&result);
  IMGFree(&source);
}

void CheckRotate(fuzz::Input& in) {
  IMG* source = MakeImage(in, true);
  const int32_t angle = in.Argument(2 * kTurn);
  IMG* result = IMGRotate(source, angle);
  fuzz::Require(result != nullptr, "IMGRotate gave no image");
  fuzz::Require(result->width == int32_t((source->width * kGrowthFactor) >> kGrowthShift) &&
                    result->height == int32_t((source->height * kGrowthFactor) >> kGrowthShift),
                "rotated size");
  for (int64_t j = 0; j < Count(result); ++j) {
    fuzz::Require(result->pixels[j] <= uint32_t(Count(source)), "pixel not a source pixel");
  }
  const int32_t other = angle <= INT32_MAX - kTurn ? angle + kTurn : angle - kTurn;
  IMG* turned = IMGRotate(source, other);
  fuzz::Require(turned != nullptr && IMGEqual(result, turned),
                "angles a whole turn apart differ");
  IMGFree(&turned);
  IMGFree(&result);
  IMGFree(&source);
}

// The copy IMGBlit defines, pixel by pixel in row order over the part of
// the rectangle that lies in both images.
void ReferenceBlit(const IMG* source, IMG* destination, int64_t sx, int64_t sy,
                   int64_t dx, int64_t dy, int64_t width, int64_t height) {
  const int64_t left = std::max<int64_t>({0, -dx, -sx});
  const int64_t top = std::max<int64_t>({0, -dy, -sy});
  const int64_t right = std::min<int64_t>(
      {width, destination->width - dx, source->width - sx});
  const int64_t bottom = std::min<int64_t>(
      {height, destination->height - dy, source->height - sy});
  for (int64_t r = top; r < bottom; ++r) {
    for (int64_t c = left; c < right; ++c) {
      const uint32_t v = source->pixels[(sy + r) * source->width + sx + c];
      if (v != 0) destination->pixels[(dy + r) * destination->width + dx + c] = v;
    }
  }
}

void CheckBlit(fuzz::Input& in, bool sameImage) {
  IMG* destination = MakeImage(in, false);
  IMG* source = sameImage ? destination : MakeImage(in, false);
  int32_t a[6];
  for (int32_t& v : a) v = in.Argument(kSmallArgument);
  if (Count(destination) == 0 || Count(source) == 0) {
    if (!sameImage) IMGFree(&source);
    IMGFree(&destination);
    return;
  }
  IMG* expected = IMGCopy(destination);
  IMG* expectedSource = sameImage ? expected : source;
  ReferenceBlit(expectedSource, expected, a[0], a[1], a[2], a[3], a[4], a[5]);
  IMGBlit(source, destination, a[0], a[1], a[2], a[3], a[4], a[5]);
  fuzz::Require(IMGEqual(expected, destination), "IMGBlit differs from its definition");
  IMGFree(&expected);
  if (!sameImage) IMGFree(&source);
  IMGFree(&destination);
}

void CheckLinePoints(fuzz::Input& in) {
  const int32_t x0 = in.Argument(kSmallArgument), y0 = in.Argument(kSmallArgument);
  const int32_t x1 = in.Argument(kSmallArgument), y1 = in.Argument(kSmallArgument);
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const bool xMajor = std::abs(dx) > std::abs(dy);
  const int64_t major = xMajor ? std::abs(dx) : std::abs(dy);
  const int64_t minor = xMajor ? std::abs(dy) : std::abs(dx);
  if (2 * major + 3 > INT32_MAX) {
    int32_t* list = IMGLinePoints(x0, y0, x1, y1);
    fuzz::Require(list == nullptr, "an oversized list was made");
    return;
  }
  if (major > kMaxLength) return;  // valid but slow
  int32_t* list = IMGLinePoints(x0, y0, x1, y1);
  fuzz::Require(list != nullptr, "IMGLinePoints gave no list");
  fuzz::Require(list[0] == 2 * major + 2, "element 0");
  const int64_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
  for (int64_t k = 0; k <= major; ++k) {
    int64_t offset = k * minor;  // M = 0 or 1: the ends alone
    if (major >= 2) offset = (k * minor + (major + 1) / 2) / major;
    const int64_t along = xMajor ? x0 + k * stepX : y0 + k * stepY;
    const int64_t across = xMajor ? y0 + offset * stepY : x0 + offset * stepX;
    const int64_t x = xMajor ? along : across, y = xMajor ? across : along;
    fuzz::Require(list[1 + 2 * k] == x && list[2 + 2 * k] == y, "point");
  }
  fuzz::Require(list[2 * major + 1] == x1 && list[2 * major + 2] == y1, "end point");
  std::free(list);
}

void CheckDistribute(fuzz::Input& in) {
  const int32_t p = in.Argument(kSmallArgument), q = in.Argument(kSmallArgument);
  const int64_t mp = std::abs(int64_t{p}), mq = std::abs(int64_t{q});
  const int64_t a = std::min(mp, mq), b = std::max(mp, mq);
  const bool refused = (a == 0 && b >= INT32_MAX) || (a == 1 && b > INT32_MAX) ||
                       a >= INT32_MAX;
  if (!refused && a > kMaxLength) return;  // valid but slow
  int32_t* runs = IMGDistribute(p, q);
  if (refused) {
    fuzz::Require(runs == nullptr, "an unrepresentable array was made");
    return;
  }
  fuzz::Require(runs != nullptr, "IMGDistribute gave no array");
  if (a == 0) {
    fuzz::Require(runs[0] == b + 1, "single run");
  } else {
    int64_t sum = 0;
    for (int64_t k = 0; k < a; ++k) {
      fuzz::Require(runs[k] == b / a || runs[k] == (b + a - 1) / a, "run length");
      sum += runs[k];
    }
    fuzz::Require(sum == b && runs[a] == 1, "runs do not add up");
  }
  std::free(runs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  switch (in.Byte() % 6) {
    case 0: CheckScale(in); break;
    case 1: CheckRotate(in); break;
    case 2: CheckBlit(in, false); break;
    case 3: CheckBlit(in, true); break;
    case 4: CheckLinePoints(in); break;
    default: CheckDistribute(in); break;
  }
  return 0;
}
