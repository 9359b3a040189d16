#pragma once

// The arithmetic inner loops of the beamformer, as plain functions over fixed buffers.
// Each exists as a portable version for any processor and, on x86-64, versions for
// processors with AVX2 and FMA and with AVX-512, chosen at run time. All give the same
// values within float rounding (the vector ones fuse multiply and add, and the AVX-512
// element sum adds the I and Q products in two separate sums).
//
// The samples of one face are packed for the kernels in blocks of 8 range cells: block
// m holds, for element n = 0..15, the 8 I values of cells 8m..8m+7 and then their 8 Q
// values (256 floats per block). One block is what one vector register row needs, so
// the element sum over all cells is a small complex matrix product: (beams x 16
// weights) times (16 elements x cells).

#include <vector>

namespace korvane::kernels {

inline constexpr int kLanes = 8;      // range cells per packed block
inline constexpr int kElements = 16;  // elements of one face
inline constexpr int kBlockFloats = kElements * 2 * kLanes;

// The complex weights of a run of beams: beam b's 16 weights start at re + b x stride
// and im + b x stride.
struct Weights {
    const float* re;
    const float* im;
    int stride;
};

// The sharpening of the split-aperture modes: mode 1, 2 or 3 ("Processed 1" to 3).
struct SplitShape {
    int mode;
    float displayGain;
};

struct KernelSet {
    const char* name;

    // "Normal" for `beams` beams over blocks [block0, block1): out[b x outStride + j] =
    // min(254, |sum over the 16 elements of w x| x scale[b]). The sum runs over the whole
    // array, element after element, cell by cell.
    void (*normal)(const float* packed, Weights w, int beams, const float* scale, int block0,
                   int block1, float* out, int outStride);

    // Split aperture: a = sum of elements 0-7, b = sum of elements 8-15 (full-array
    // weights); C + iS = gain[b] x a x conj(b); out[b x outStride + j + 1] = the mode's
    // value of C and S, 0 when negative. Writes cells 8 x block0 + 1 to 8 x block1.
    void (*split)(const float* packed, Weights w, int beams, const float* gain, SplitShape shape,
                  int block0, int block1, float* out, int outStride);

    // Shot averaging over cells [0, count): with R the total of the previous b images
    // and `slot` the oldest of them, work = min(254, max(0, (R + v) x invShots x 1.3));
    // then R = R - slot + v and slot = v, v being the new value read from work.
    void (*average)(float* work, float* total, float* slot, float invShots, int count);

    // out[j] = work[j] clamped to 0..255, j in [0, count).
    void (*output)(const float* work, float* out, int count);

    // total[j] += add[j], j in [0, count).
    void (*accumulate)(float* total, const float* add, int count);

    // The first cell in [from, to) whose value is not at or below `threshold` (findAbove)
    // or not at or above it (findBelow); `from` when from >= to, else `to` when there is
    // none.
    int (*findAbove)(const float* row, int from, int to, float threshold);
    int (*findBelow)(const float* row, int from, int to, float threshold);
};

// The split-aperture value of one cell, for the portable kernel and for checks.
float SplitValue(SplitShape shape, float c, float s);

// Fifth- and fifteenth-order shaping polynomials of "Processed 2" and "Processed 3".
float ShapeP5(float x);
float ShapeP15(float x);

const KernelSet& PortableKernels();
// Null when this processor lacks AVX2 or FMA (or is not x86-64).
const KernelSet* Avx2Kernels();
// Null when this processor lacks AVX-512 (or AVX2 and FMA).
const KernelSet* Avx512Kernels();
// Every vector set this processor runs, narrowest first.
std::vector<const KernelSet*> VectorKernels();
// The fastest set this processor runs.
const KernelSet& BestKernels();

}  // namespace korvane::kernels
