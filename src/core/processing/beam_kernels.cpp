#include "processing/beam_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::kernels {

namespace {

// "Processed 2" and "Processed 3" shaping coefficients, lowest power first. Note the
// signs of the x^2 and x^3 terms differ between the two.
constexpr float kP5[6] = {0.5034f, 0.0783f, -0.1533f, 2.9357f, -6.0816f, 30.9087f};
constexpr float kP15[16] = {0.5034f,   0.0783f,    0.1533f,    -2.9357f,  -6.0816f, 30.9087f,
                            68.5798f,  -124.5031f, -321.1395f, 191.2037f, 712.976f, -8.88f,
                            -744.021f, -230.0377f, 293.4049f,  148.0401f};

// The three modes guard the ratio against a zero denominator with slightly different
// floors.
constexpr float kFloorP1P2 = 0.0001f;
constexpr float kFloorP3 = 0.00001f;

template <int N>
float Horner(const float (&c)[N], float x) {
    float p = c[N - 1];
    for (int i = N - 2; i >= 0; --i) p = p * x + c[i];
    return p;
}

// ---------------------------------------------------------------------------------------
// Portable kernels: plain loops, the same order of operations as the vector ones.

void NormalPortable(const float* packed, Weights w, int beams, const float* scale, int block0,
                    int block1, float* out, int outStride) {
    for (int b = 0; b < beams; ++b) {
        const float* wr = w.re + b * w.stride;
        const float* wi = w.im + b * w.stride;
        float* row = out + b * outStride;
        for (int m = block0; m < block1; ++m) {
            const float* x = packed + m * kBlockFloats;
            float re[kLanes] = {};
            float im[kLanes] = {};
            for (int n = 0; n < kElements; ++n) {
                const float* xr = x + n * 2 * kLanes;
                const float* xi = xr + kLanes;
                for (int l = 0; l < kLanes; ++l) {
                    re[l] = re[l] + wr[n] * xr[l] - wi[n] * xi[l];
                    im[l] = im[l] + wr[n] * xi[l] + wi[n] * xr[l];
                }
            }
            for (int l = 0; l < kLanes; ++l) {
                const float v = std::sqrt(re[l] * re[l] + im[l] * im[l]) * scale[b];
                row[m * kLanes + l] = std::min(v, 254.0f);
            }
        }
    }
}

void SplitPortable(const float* packed, Weights w, int beams, const float* gain, SplitShape shape,
                   int block0, int block1, float* out, int outStride) {
    constexpr int kHalf = kElements / 2;
    for (int b = 0; b < beams; ++b) {
        const float* wr = w.re + b * w.stride;
        const float* wi = w.im + b * w.stride;
        float* row = out + b * outStride;
        for (int m = block0; m < block1; ++m) {
            const float* x = packed + m * kBlockFloats;
            float ar[kLanes] = {}, ai[kLanes] = {}, br[kLanes] = {}, bi[kLanes] = {};
            for (int n = 0; n < kElements; ++n) {
                const float* xr = x + n * 2 * kLanes;
                const float* xi = xr + kLanes;
                float* sr = n < kHalf ? ar : br;
                float* si = n < kHalf ? ai : bi;
                for (int l = 0; l < kLanes; ++l) {
                    sr[l] = sr[l] + wr[n] * xr[l] - wi[n] * xi[l];
                    si[l] = si[l] + wr[n] * xi[l] + wi[n] * xr[l];
                }
            }
            for (int l = 0; l < kLanes; ++l) {
                const float c = (ar[l] * br[l] + ai[l] * bi[l]) * gain[b];
                const float s = (ai[l] * br[l] - ar[l] * bi[l]) * gain[b];
                row[m * kLanes + l + 1] = SplitValue(shape, c, s);
            }
        }
    }
}

void AveragePortable(float* work, float* total, float* slot, float invShots, int count) {
    for (int j = 0; j < count; ++j) {
        const float v = work[j];
        const float r = total[j];
        const float a = (r + v) * invShots * 1.3f;
        work[j] = std::min(std::max(a, 0.0f), 254.0f);
        total[j] = r - slot[j] + v;
        slot[j] = v;
    }
}

void OutputPortable(const float* work, float* out, int count) {
    for (int j = 0; j < count; ++j) out[j] = std::min(std::max(work[j], 0.0f), 255.0f);
}

void AccumulatePortable(float* total, const float* add, int count) {
    for (int j = 0; j < count; ++j) total[j] += add[j];
}

int FindAbovePortable(const float* row, int from, int to, float threshold) {
    while (from < to && row[from] <= threshold) ++from;
    return from;
}

int FindBelowPortable(const float* row, int from, int to, float threshold) {
    while (from < to && row[from] >= threshold) ++from;
    return from;
}

const KernelSet kPortable{"portable",     NormalPortable,     SplitPortable,     AveragePortable,
                          OutputPortable, AccumulatePortable, FindAbovePortable, FindBelowPortable};

// ---------------------------------------------------------------------------------------
// AVX2 + FMA kernels. A tile is NB beams by 8 cells; the accumulators of a tile stay in
// registers for the 16 elements, the weights are broadcast from the steering table.

#if defined(__x86_64__)

#define KORVANE_AVX2 __attribute__((target("avx2,fma")))

// The element sum of a tile: NB beams by NV consecutive blocks of 8 cells, over the
// elements [E0, E1). As a matrix product, each input row (an element's I or Q values) is
// a step of the inner dimension: it is loaded once and multiplied into all NB x NV x 2
// accumulators. The 12 accumulators of a full tile are independent, so the fused
// multiply-adds are never held up by each other's latency.
template <int NB, int NV, int E0, int E1>
KORVANE_AVX2 __attribute__((always_inline)) inline void AccumulateAvx2(const float* x,
                                                                       const float* const* wr,
                                                                       const float* const* wi,
                                                                       __m256 (&re)[NB][NV],
                                                                       __m256 (&im)[NB][NV]) {
#pragma GCC unroll 2
    for (int n = E0; n < E1; ++n) {
        __m256 v[NV];
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) v[u] = _mm256_load_ps(x + u * kBlockFloats + n * 2 * kLanes);
#pragma GCC unroll 3
        for (int b = 0; b < NB; ++b) {
            const __m256 c = _mm256_broadcast_ss(wr[b] + n);
#pragma GCC unroll 2
            for (int u = 0; u < NV; ++u) re[b][u] = _mm256_fmadd_ps(c, v[u], re[b][u]);
            const __m256 s = _mm256_broadcast_ss(wi[b] + n);
#pragma GCC unroll 2
            for (int u = 0; u < NV; ++u) im[b][u] = _mm256_fmadd_ps(s, v[u], im[b][u]);
        }
        // Each weight is broadcast again for the Q step rather than kept from the I step:
        // twelve accumulators leave room for one broadcast at a time. The barrier stops
        // the compiler from merging the two broadcasts back into one held register.
        asm volatile("" ::: "memory");
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) {
            v[u] = _mm256_load_ps(x + u * kBlockFloats + n * 2 * kLanes + kLanes);
        }
#pragma GCC unroll 3
        for (int b = 0; b < NB; ++b) {
            const __m256 s = _mm256_broadcast_ss(wi[b] + n);
#pragma GCC unroll 2
            for (int u = 0; u < NV; ++u) re[b][u] = _mm256_fnmadd_ps(s, v[u], re[b][u]);
            const __m256 c = _mm256_broadcast_ss(wr[b] + n);
#pragma GCC unroll 2
            for (int u = 0; u < NV; ++u) im[b][u] = _mm256_fmadd_ps(c, v[u], im[b][u]);
        }
    }
}

template <int NB, int NV>
KORVANE_AVX2 inline void ZeroAvx2(__m256 (&a)[NB][NV]) {
#pragma GCC unroll 3
    for (int b = 0; b < NB; ++b) {
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) a[b][u] = _mm256_setzero_ps();
    }
}

template <int NB, int NV>
KORVANE_AVX2 void NormalTileAvx2(const float* x, const float* const* wr, const float* const* wi,
                                 const float* scale, float* const* out, int cell) {
    __m256 re[NB][NV], im[NB][NV];
    ZeroAvx2(re);
    ZeroAvx2(im);
    AccumulateAvx2<NB, NV, 0, kElements>(x, wr, wi, re, im);
    const __m256 cap = _mm256_set1_ps(254.0f);
#pragma GCC unroll 3
    for (int b = 0; b < NB; ++b) {
        const __m256 sc = _mm256_set1_ps(scale[b]);
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) {
            const __m256 p = _mm256_fmadd_ps(im[b][u], im[b][u], _mm256_mul_ps(re[b][u], re[b][u]));
            const __m256 v = _mm256_mul_ps(_mm256_sqrt_ps(p), sc);
            _mm256_storeu_ps(out[b] + cell + u * kLanes, _mm256_min_ps(v, cap));
        }
    }
}

// Runs a tile shape over the blocks: pairs of blocks, then a single one left over.
template <int NB, template <int, int> class Tile, typename... Args>
KORVANE_AVX2 void TileBlocks(const float* packed, const float* const* wr, const float* const* wi,
                             int block0, int block1, float* const* out, Args... args) {
    int m = block0;
    for (; m + 2 <= block1; m += 2) {
        Tile<NB, 2>::Run(packed + m * kBlockFloats, wr, wi, out, m * kLanes, args...);
    }
    if (m < block1) Tile<NB, 1>::Run(packed + m * kBlockFloats, wr, wi, out, m * kLanes, args...);
}

template <int NB, int NV>
struct NormalTile {
    KORVANE_AVX2 static void Run(const float* x, const float* const* wr, const float* const* wi,
                                 float* const* out, int cell, const float* scale) {
        NormalTileAvx2<NB, NV>(x, wr, wi, scale, out, cell);
    }
};

// Beams in tiles of three (two or one for what is left over).
template <template <int, int> class Tile, typename... Args>
KORVANE_AVX2 void TileBeams(const float* packed, Weights w, int beams, const float* perBeam,
                            int block0, int block1, float* out, int outStride, Args... args) {
    constexpr int kTile = 3;
    const float* wr[kTile];
    const float* wi[kTile];
    float* rows[kTile];
    for (int b = 0; b < beams; b += kTile) {
        const int count = std::min(kTile, beams - b);
        for (int t = 0; t < count; ++t) {
            wr[t] = w.re + (b + t) * w.stride;
            wi[t] = w.im + (b + t) * w.stride;
            rows[t] = out + (b + t) * outStride;
        }
        switch (count) {
            case 3:
                TileBlocks<3, Tile>(packed, wr, wi, block0, block1, rows, perBeam + b, args...);
                break;
            case 2:
                TileBlocks<2, Tile>(packed, wr, wi, block0, block1, rows, perBeam + b, args...);
                break;
            default:
                TileBlocks<1, Tile>(packed, wr, wi, block0, block1, rows, perBeam + b, args...);
                break;
        }
    }
}

KORVANE_AVX2 void NormalAvx2(const float* packed, Weights w, int beams, const float* scale,
                             int block0, int block1, float* out, int outStride) {
    TileBeams<NormalTile>(packed, w, beams, scale, block0, block1, out, outStride);
}

// The split modes in two steps per run of blocks: the element sums leave C and S of each
// cell in a small buffer, then each beam's row of them is shaped with several vectors in
// flight at once. Shaped at once after its sums, a tile's vectors would wait on the long
// chains of the division and the polynomial one after the other.
constexpr int kSplitTile = 3;
constexpr int kSplitRunBlocks = 16;
constexpr int kSplitRunCells = kSplitRunBlocks * kLanes;
struct SplitRun {
    alignas(64) float c[kSplitTile][kSplitRunCells];
    alignas(64) float s[kSplitTile][kSplitRunCells];
};
using ShapeRowFn = void (*)(const float* c, const float* s, int count, float* out, float modeGain);

// Shapes N vectors of C and S side by side: out = max(0, C x shape(C^2 / (C^2 + S^2 +
// floor)) x k).
template <int Mode, int N>
KORVANE_AVX2 __attribute__((always_inline)) inline void ShapeAvx2(const float* cp, const float* sp,
                                                                  float* out, __m256 k) {
    constexpr float floorValue = Mode == 3 ? kFloorP3 : kFloorP1P2;
    __m256 c[N], x[N], shape[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        c[j] = _mm256_load_ps(cp + kLanes * j);
        const __m256 s = _mm256_load_ps(sp + kLanes * j);
        const __m256 c2 = _mm256_mul_ps(c[j], c[j]);
        x[j] =
            _mm256_div_ps(c2, _mm256_add_ps(_mm256_fmadd_ps(s, s, c2), _mm256_set1_ps(floorValue)));
    }
    if constexpr (Mode == 1) {
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) shape[j] = x[j];
    } else if constexpr (Mode == 2) {
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) shape[j] = _mm256_set1_ps(kP5[5]);
#pragma GCC unroll 5
        for (int i = 4; i >= 0; --i) {
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) {
                shape[j] = _mm256_fmadd_ps(shape[j], x[j], _mm256_set1_ps(kP5[i]));
            }
        }
    } else {
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) shape[j] = _mm256_set1_ps(kP15[15]);
#pragma GCC unroll 15
        for (int i = 14; i >= 0; --i) {
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) {
                shape[j] = _mm256_fmadd_ps(shape[j], x[j], _mm256_set1_ps(kP15[i]));
            }
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const __m256 v = _mm256_mul_ps(_mm256_mul_ps(c[j], shape[j]), k);
        _mm256_storeu_ps(out + kLanes * j, _mm256_max_ps(v, _mm256_setzero_ps()));
    }
}

// `count` is a whole number of blocks' cells.
template <int Mode>
KORVANE_AVX2 void ShapeRowAvx2(const float* c, const float* s, int count, float* out,
                               float modeGain) {
    const __m256 k = _mm256_set1_ps(modeGain);
    int j = 0;
    for (; j + 4 * kLanes <= count; j += 4 * kLanes) ShapeAvx2<Mode, 4>(c + j, s + j, out + j, k);
    for (; j < count; j += kLanes) ShapeAvx2<Mode, 1>(c + j, s + j, out + j, k);
}

// The element sums of a tile of the split modes: the two half arrays one after the other
// in the same registers, the first half waiting in a small buffer while the second is
// summed; C and S go to the run's buffer at cell `at`.
template <int NB, int NV>
KORVANE_AVX2 void SplitSumsAvx2(const float* x, const float* const* wr, const float* const* wi,
                                const float* gain, SplitRun& run, int at) {
    constexpr int kHalf = kElements / 2;
    __m256 re[NB][NV], im[NB][NV];
    ZeroAvx2(re);
    ZeroAvx2(im);
    AccumulateAvx2<NB, NV, 0, kHalf>(x, wr, wi, re, im);
    __m256 aRe[NB][NV], aIm[NB][NV];
#pragma GCC unroll 3
    for (int b = 0; b < NB; ++b) {
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) {
            aRe[b][u] = re[b][u];
            aIm[b][u] = im[b][u];
        }
    }
    ZeroAvx2(re);
    ZeroAvx2(im);
    AccumulateAvx2<NB, NV, kHalf, kElements>(x, wr, wi, re, im);
#pragma GCC unroll 3
    for (int b = 0; b < NB; ++b) {
        const __m256 g = _mm256_set1_ps(gain[b]);
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) {
            // C + iS = g x a x conj(b)
            const __m256 c = _mm256_mul_ps(
                _mm256_fmadd_ps(aIm[b][u], im[b][u], _mm256_mul_ps(aRe[b][u], re[b][u])), g);
            const __m256 s = _mm256_mul_ps(
                _mm256_fnmadd_ps(aRe[b][u], im[b][u], _mm256_mul_ps(aIm[b][u], re[b][u])), g);
            _mm256_store_ps(run.c[b] + at + u * kLanes, c);
            _mm256_store_ps(run.s[b] + at + u * kLanes, s);
        }
    }
}

template <int NB>
KORVANE_AVX2 void SplitRowsAvx2(const float* packed, const float* const* wr, const float* const* wi,
                                const float* gain, int block0, int block1, float* const* out,
                                SplitRun& run, ShapeRowFn shapeRow, float modeGain) {
    for (int r0 = block0; r0 < block1; r0 += kSplitRunBlocks) {
        const int r1 = std::min(r0 + kSplitRunBlocks, block1);
        int m = r0;
        for (; m + 2 <= r1; m += 2) {
            SplitSumsAvx2<NB, 2>(packed + m * kBlockFloats, wr, wi, gain, run, (m - r0) * kLanes);
        }
        if (m < r1) {
            SplitSumsAvx2<NB, 1>(packed + m * kBlockFloats, wr, wi, gain, run, (m - r0) * kLanes);
        }
        for (int b = 0; b < NB; ++b) {
            shapeRow(run.c[b], run.s[b], (r1 - r0) * kLanes, out[b] + r0 * kLanes + 1, modeGain);
        }
    }
}

KORVANE_AVX2 void SplitAvx2(const float* packed, Weights w, int beams, const float* gain,
                            SplitShape shape, int block0, int block1, float* out, int outStride) {
    ShapeRowFn shapeRow = nullptr;
    float modeGain = 0.0f;
    switch (shape.mode) {
        case 1:
            shapeRow = ShapeRowAvx2<1>;
            modeGain = shape.displayGain * 30.0f;
            break;
        case 2:
            shapeRow = ShapeRowAvx2<2>;
            modeGain = shape.displayGain * 0.6f;
            break;
        case 3:
            shapeRow = ShapeRowAvx2<3>;
            modeGain = shape.displayGain * 6.0f;
            break;
        default:
            return;
    }
    SplitRun run;
    const float* wr[kSplitTile];
    const float* wi[kSplitTile];
    float* rows[kSplitTile];
    for (int b = 0; b < beams; b += kSplitTile) {
        const int count = std::min(kSplitTile, beams - b);
        for (int t = 0; t < count; ++t) {
            wr[t] = w.re + (b + t) * w.stride;
            wi[t] = w.im + (b + t) * w.stride;
            rows[t] = out + (b + t) * outStride;
        }
        switch (count) {
            case 3:
                SplitRowsAvx2<3>(packed, wr, wi, gain + b, block0, block1, rows, run, shapeRow,
                                 modeGain);
                break;
            case 2:
                SplitRowsAvx2<2>(packed, wr, wi, gain + b, block0, block1, rows, run, shapeRow,
                                 modeGain);
                break;
            default:
                SplitRowsAvx2<1>(packed, wr, wi, gain + b, block0, block1, rows, run, shapeRow,
                                 modeGain);
                break;
        }
    }
}

KORVANE_AVX2 void AverageAvx2(float* work, float* total, float* slot, float invShots, int count) {
    const __m256 inv = _mm256_set1_ps(invShots);
    const __m256 boost = _mm256_set1_ps(1.3f);
    const __m256 cap = _mm256_set1_ps(254.0f);
    const __m256 zero = _mm256_setzero_ps();
    int j = 0;
    for (; j + kLanes <= count; j += kLanes) {
        const __m256 v = _mm256_loadu_ps(work + j);
        const __m256 r = _mm256_loadu_ps(total + j);
        const __m256 o = _mm256_loadu_ps(slot + j);
        const __m256 a = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(r, v), inv), boost);
        _mm256_storeu_ps(work + j, _mm256_min_ps(_mm256_max_ps(a, zero), cap));
        _mm256_storeu_ps(total + j, _mm256_add_ps(_mm256_sub_ps(r, o), v));
        _mm256_storeu_ps(slot + j, v);
    }
    AveragePortable(work + j, total + j, slot + j, invShots, count - j);
}

KORVANE_AVX2 void OutputAvx2(const float* work, float* out, int count) {
    const __m256 cap = _mm256_set1_ps(255.0f);
    const __m256 zero = _mm256_setzero_ps();
    int j = 0;
    for (; j + kLanes <= count; j += kLanes) {
        const __m256 v = _mm256_loadu_ps(work + j);
        _mm256_storeu_ps(out + j, _mm256_min_ps(_mm256_max_ps(v, zero), cap));
    }
    OutputPortable(work + j, out + j, count - j);
}

KORVANE_AVX2 void AccumulateAvx2(float* total, const float* add, int count) {
    int j = 0;
    for (; j + kLanes <= count; j += kLanes) {
        _mm256_storeu_ps(total + j,
                         _mm256_add_ps(_mm256_loadu_ps(total + j), _mm256_loadu_ps(add + j)));
    }
    AccumulatePortable(total + j, add + j, count - j);
}

// Eight cells at a time: the mask of the comparison gives the first match.
template <int Predicate>
KORVANE_AVX2 int FindAvx2(const float* row, int from, int to, float threshold) {
    const __m256 t = _mm256_set1_ps(threshold);
    for (; from + kLanes <= to; from += kLanes) {
        const __m256 v = _mm256_loadu_ps(row + from);
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(v, t, Predicate));
        if (mask != 0) return from + __builtin_ctz(unsigned(mask));
    }
    return Predicate == _CMP_NLE_UQ ? FindAbovePortable(row, from, to, threshold)
                                    : FindBelowPortable(row, from, to, threshold);
}

KORVANE_AVX2 int FindAboveAvx2(const float* row, int from, int to, float threshold) {
    return FindAvx2<_CMP_NLE_UQ>(row, from, to, threshold);
}

KORVANE_AVX2 int FindBelowAvx2(const float* row, int from, int to, float threshold) {
    return FindAvx2<_CMP_NGE_UQ>(row, from, to, threshold);
}

const KernelSet kAvx2{"avx2+fma", NormalAvx2,     SplitAvx2,     AverageAvx2,
                      OutputAvx2, AccumulateAvx2, FindAboveAvx2, FindBelowAvx2};

// ---------------------------------------------------------------------------------------
// AVX-512 kernels. One 512-bit row of a block is an element's 8 I values and its 8 Q
// values together, so each element of each beam costs two fused multiply-adds per block:
// P += wr x [I | Q] and Q' += wi x [I | Q]. The complex sum comes out at the end as
// re = P.I - Q'.Q and im = P.Q + Q'.I. With 32 registers the two half arrays of the
// split modes keep their own accumulators.

#define KORVANE_AVX512 __attribute__((target("avx512f,avx2,fma")))

// The plain forms of these take their unused source from an "undefined" register
// that GCC 12 then warns about; with every lane selected the masked forms are the same
// instructions.
constexpr __mmask16 kAll512 = 0xFFFF;
template <int Imm>
KORVANE_AVX512 __attribute__((always_inline)) inline __m512 Shuffle512(__m512 a, __m512 b) {
    return _mm512_maskz_shuffle_f32x4(kAll512, a, b, Imm);
}

// The element sum of NB beams by NV blocks over the elements [E0, E1), into the
// accumulators p (wr times the samples) and q (wi times them).
template <int NB, int NV, int E0, int E1>
KORVANE_AVX512 __attribute__((always_inline)) inline void Accumulate512(const float* x,
                                                                        const float* const* wr,
                                                                        const float* const* wi,
                                                                        __m512 (&p)[NB][NV],
                                                                        __m512 (&q)[NB][NV]) {
#pragma GCC unroll 2
    for (int n = E0; n < E1; ++n) {
        __m512 v[NV];
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) v[u] = _mm512_load_ps(x + u * kBlockFloats + n * 2 * kLanes);
#pragma GCC unroll 6
        for (int b = 0; b < NB; ++b) {
            const __m512 c = _mm512_set1_ps(wr[b][n]);
#pragma GCC unroll 2
            for (int u = 0; u < NV; ++u) p[b][u] = _mm512_fmadd_ps(c, v[u], p[b][u]);
            const __m512 s = _mm512_set1_ps(wi[b][n]);
#pragma GCC unroll 2
            for (int u = 0; u < NV; ++u) q[b][u] = _mm512_fmadd_ps(s, v[u], q[b][u]);
        }
    }
}

template <int NB, int NV>
KORVANE_AVX512 __attribute__((always_inline)) inline void Zero512(__m512 (&a)[NB][NV]) {
#pragma GCC unroll 6
    for (int b = 0; b < NB; ++b) {
#pragma GCC unroll 2
        for (int u = 0; u < NV; ++u) a[b][u] = _mm512_setzero_ps();
    }
}

// The real and imaginary parts of NV (1 or 2) blocks, cells in order: re = [re of block
// 0 | re of block 1] and the same for im. With one block the upper halves repeat it.
template <int NV>
KORVANE_AVX512 __attribute__((always_inline)) inline void Combine512(const __m512 (&p)[NV],
                                                                     const __m512 (&q)[NV],
                                                                     __m512& re, __m512& im) {
    __m512 z[2];
#pragma GCC unroll 2
    for (int u = 0; u < NV; ++u) {
        // Halves swapped: [Q'.Q | Q'.I]; lanes 0-7 give re, lanes 8-15 im.
        const __m512 swapped = Shuffle512<0x4E>(q[u], q[u]);
        z[u] = _mm512_mask_add_ps(_mm512_sub_ps(p[u], swapped), 0xFF00, p[u], swapped);
    }
    if constexpr (NV == 1) z[1] = z[0];
    re = Shuffle512<0x44>(z[0], z[1]);
    im = Shuffle512<0xEE>(z[0], z[1]);
}

template <int NV>
KORVANE_AVX512 __attribute__((always_inline)) inline void Store512(float* out, __m512 v) {
    if constexpr (NV == 2) {
        _mm512_storeu_ps(out, v);
    } else {
        _mm512_mask_storeu_ps(out, 0x00FF, v);
    }
}

template <int NB, int NV>
KORVANE_AVX512 void NormalTile512(const float* x, const float* const* wr, const float* const* wi,
                                  float* const* out, int cell, const float* scale) {
    __m512 p[NB][NV], q[NB][NV];
    Zero512(p);
    Zero512(q);
    Accumulate512<NB, NV, 0, kElements>(x, wr, wi, p, q);
    const __m512 cap = _mm512_set1_ps(254.0f);
#pragma GCC unroll 6
    for (int b = 0; b < NB; ++b) {
        __m512 re, im;
        Combine512<NV>(p[b], q[b], re, im);
        const __m512 power = _mm512_fmadd_ps(im, im, _mm512_mul_ps(re, re));
        const __m512 v =
            _mm512_mul_ps(_mm512_maskz_sqrt_ps(kAll512, power), _mm512_set1_ps(scale[b]));
        Store512<NV>(out[b] + cell, _mm512_maskz_min_ps(kAll512, v, cap));
    }
}

template <int NB>
struct NormalTiles512 {
    template <int NV>
    KORVANE_AVX512 static void Run(const float* x, const float* const* wr, const float* const* wi,
                                   float* const* out, int cell, const float* scale) {
        NormalTile512<NB, NV>(x, wr, wi, out, cell, scale);
    }
};

// A run of NB beams over the blocks: pairs of blocks, then a single one left over.
template <class Tiles, typename... Args>
KORVANE_AVX512 __attribute__((always_inline)) inline void Blocks512(
    const float* packed, const float* const* wr, const float* const* wi, int block0, int block1,
    float* const* out, Args... args) {
    int m = block0;
    for (; m + 2 <= block1; m += 2) {
        Tiles::template Run<2>(packed + m * kBlockFloats, wr, wi, out, m * kLanes, args...);
    }
    if (m < block1) {
        Tiles::template Run<1>(packed + m * kBlockFloats, wr, wi, out, m * kLanes, args...);
    }
}

// Beams in tiles of kTile, the rest one by one. TilesFor<NB> runs NB beams.
template <int kTile, template <int> class TilesFor, typename... Args>
KORVANE_AVX512 void Beams512(const float* packed, Weights w, int beams, const float* perBeam,
                             int block0, int block1, float* out, int outStride, Args... args) {
    const float* wr[kTile];
    const float* wi[kTile];
    float* rows[kTile];
    int b = 0;
    for (; b + kTile <= beams; b += kTile) {
        for (int t = 0; t < kTile; ++t) {
            wr[t] = w.re + (b + t) * w.stride;
            wi[t] = w.im + (b + t) * w.stride;
            rows[t] = out + (b + t) * outStride;
        }
        Blocks512<TilesFor<kTile>>(packed, wr, wi, block0, block1, rows, perBeam + b, args...);
    }
    for (; b < beams; ++b) {
        wr[0] = w.re + b * w.stride;
        wi[0] = w.im + b * w.stride;
        rows[0] = out + b * outStride;
        Blocks512<TilesFor<1>>(packed, wr, wi, block0, block1, rows, perBeam + b, args...);
    }
}

// Four beams fill 16 of the 32 registers with accumulators in "Normal" and leave room for
// the samples and broadcasts; the split modes need twice as many accumulators per beam
// and take three.
constexpr int kNormalTile512 = 4;
constexpr int kSplitTile512 = kSplitTile;

KORVANE_AVX512 void NormalAvx512(const float* packed, Weights w, int beams, const float* scale,
                                 int block0, int block1, float* out, int outStride) {
    Beams512<kNormalTile512, NormalTiles512>(packed, w, beams, scale, block0, block1, out,
                                             outStride);
}

// The split modes as with AVX2: the sums of a run of blocks into a buffer, then shaped.
template <int NB, int NV>
KORVANE_AVX512 void SplitSums512(const float* x, const float* const* wr, const float* const* wi,
                                 const float* gain, SplitRun& run, int at) {
    constexpr int kHalf = kElements / 2;
    __m512 pa[NB][NV], qa[NB][NV], pb[NB][NV], qb[NB][NV];
    Zero512(pa);
    Zero512(qa);
    Zero512(pb);
    Zero512(qb);
    Accumulate512<NB, NV, 0, kHalf>(x, wr, wi, pa, qa);
    Accumulate512<NB, NV, kHalf, kElements>(x, wr, wi, pb, qb);
#pragma GCC unroll 6
    for (int b = 0; b < NB; ++b) {
        __m512 aRe, aIm, bRe, bIm;
        Combine512<NV>(pa[b], qa[b], aRe, aIm);
        Combine512<NV>(pb[b], qb[b], bRe, bIm);
        const __m512 g = _mm512_set1_ps(gain[b]);
        // C + iS = g x a x conj(b)
        const __m512 c = _mm512_mul_ps(_mm512_fmadd_ps(aIm, bIm, _mm512_mul_ps(aRe, bRe)), g);
        const __m512 s = _mm512_mul_ps(_mm512_fnmadd_ps(aRe, bIm, _mm512_mul_ps(aIm, bRe)), g);
        Store512<NV>(run.c[b] + at, c);
        Store512<NV>(run.s[b] + at, s);
    }
}

// Shapes N vectors of C and S side by side: out = max(0, C x shape(C^2 / (C^2 + S^2 +
// floor)) x k).
template <int Mode, int N>
KORVANE_AVX512 __attribute__((always_inline)) inline void Shape512(const float* cp, const float* sp,
                                                                   float* out, __m512 k,
                                                                   __mmask16 last) {
    constexpr float floorValue = Mode == 3 ? kFloorP3 : kFloorP1P2;
    __m512 c[N], x[N], shape[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        c[j] = _mm512_maskz_loadu_ps(j == N - 1 ? last : kAll512, cp + 16 * j);
        const __m512 s = _mm512_maskz_loadu_ps(j == N - 1 ? last : kAll512, sp + 16 * j);
        const __m512 c2 = _mm512_mul_ps(c[j], c[j]);
        x[j] =
            _mm512_div_ps(c2, _mm512_add_ps(_mm512_fmadd_ps(s, s, c2), _mm512_set1_ps(floorValue)));
    }
    if constexpr (Mode == 1) {
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) shape[j] = x[j];
    } else if constexpr (Mode == 2) {
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) shape[j] = _mm512_set1_ps(kP5[5]);
#pragma GCC unroll 5
        for (int i = 4; i >= 0; --i) {
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) {
                shape[j] = _mm512_fmadd_ps(shape[j], x[j], _mm512_set1_ps(kP5[i]));
            }
        }
    } else {
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) shape[j] = _mm512_set1_ps(kP15[15]);
#pragma GCC unroll 15
        for (int i = 14; i >= 0; --i) {
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) {
                shape[j] = _mm512_fmadd_ps(shape[j], x[j], _mm512_set1_ps(kP15[i]));
            }
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const __m512 v = _mm512_mul_ps(_mm512_mul_ps(c[j], shape[j]), k);
        _mm512_mask_storeu_ps(out + 16 * j, j == N - 1 ? last : kAll512,
                              _mm512_maskz_max_ps(kAll512, v, _mm512_setzero_ps()));
    }
}

template <int Mode>
KORVANE_AVX512 void ShapeRow512(const float* c, const float* s, int count, float* out,
                                float modeGain) {
    const __m512 k = _mm512_set1_ps(modeGain);
    int j = 0;
    for (; j + 64 <= count; j += 64) Shape512<Mode, 4>(c + j, s + j, out + j, k, kAll512);
    for (; j < count; j += 16) {
        const int left = std::min(count - j, 16);
        Shape512<Mode, 1>(c + j, s + j, out + j, k, __mmask16((1u << left) - 1u));
    }
}

template <int NB>
KORVANE_AVX512 __attribute__((always_inline)) inline void SplitRows512(
    const float* packed, const float* const* wr, const float* const* wi, const float* gain,
    int block0, int block1, float* const* out, SplitRun& run, ShapeRowFn shapeRow, float modeGain) {
    for (int r0 = block0; r0 < block1; r0 += kSplitRunBlocks) {
        const int r1 = std::min(r0 + kSplitRunBlocks, block1);
        int m = r0;
        for (; m + 2 <= r1; m += 2) {
            SplitSums512<NB, 2>(packed + m * kBlockFloats, wr, wi, gain, run, (m - r0) * kLanes);
        }
        if (m < r1) {
            SplitSums512<NB, 1>(packed + m * kBlockFloats, wr, wi, gain, run, (m - r0) * kLanes);
        }
        for (int b = 0; b < NB; ++b) {
            shapeRow(run.c[b], run.s[b], (r1 - r0) * kLanes, out[b] + r0 * kLanes + 1, modeGain);
        }
    }
}

KORVANE_AVX512 void SplitAvx512(const float* packed, Weights w, int beams, const float* gain,
                                SplitShape shape, int block0, int block1, float* out,
                                int outStride) {
    ShapeRowFn shapeRow = nullptr;
    float modeGain = 0.0f;
    switch (shape.mode) {
        case 1:
            shapeRow = ShapeRow512<1>;
            modeGain = shape.displayGain * 30.0f;
            break;
        case 2:
            shapeRow = ShapeRow512<2>;
            modeGain = shape.displayGain * 0.6f;
            break;
        case 3:
            shapeRow = ShapeRow512<3>;
            modeGain = shape.displayGain * 6.0f;
            break;
        default:
            return;
    }
    SplitRun run;
    const float* wr[kSplitTile512];
    const float* wi[kSplitTile512];
    float* rows[kSplitTile512];
    int b = 0;
    for (; b + kSplitTile512 <= beams; b += kSplitTile512) {
        for (int t = 0; t < kSplitTile512; ++t) {
            wr[t] = w.re + (b + t) * w.stride;
            wi[t] = w.im + (b + t) * w.stride;
            rows[t] = out + (b + t) * outStride;
        }
        SplitRows512<kSplitTile512>(packed, wr, wi, gain + b, block0, block1, rows, run, shapeRow,
                                    modeGain);
    }
    for (; b < beams; ++b) {
        wr[0] = w.re + b * w.stride;
        wi[0] = w.im + b * w.stride;
        rows[0] = out + b * outStride;
        SplitRows512<1>(packed, wr, wi, gain + b, block0, block1, rows, run, shapeRow, modeGain);
    }
}

// The element sums are wider; the row passes stay those of AVX2, which memory bounds.
const KernelSet kAvx512{"avx512",   NormalAvx512,   SplitAvx512,   AverageAvx2,
                        OutputAvx2, AccumulateAvx2, FindAboveAvx2, FindBelowAvx2};

#endif  // __x86_64__

}  // namespace

float ShapeP5(float x) {
    return Horner(kP5, x);
}
float ShapeP15(float x) {
    return Horner(kP15, x);
}

float SplitValue(SplitShape shape, float c, float s) {
    float v = 0.0f;
    switch (shape.mode) {
        case 1: {
            const float x = c * c / (s * s + c * c + kFloorP1P2);
            v = c * x * (shape.displayGain * 30.0f);
            break;
        }
        case 2: {
            const float x = c * c / (s * s + c * c + kFloorP1P2);
            v = c * ShapeP5(x) * (shape.displayGain * 0.6f);
            break;
        }
        case 3: {
            const float x = c * c / (s * s + c * c + kFloorP3);
            v = c * ShapeP15(x) * (shape.displayGain * 6.0f);
            break;
        }
        default:
            break;
    }
    return v > 0.0f ? v : 0.0f;
}

const KernelSet& PortableKernels() {
    return kPortable;
}

const KernelSet* Avx2Kernels() {
#if defined(__x86_64__)
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return supported ? &kAvx2 : nullptr;
#else
    return nullptr;
#endif
}

const KernelSet* Avx512Kernels() {
#if defined(__x86_64__)
    static const bool supported = [] {
        __builtin_cpu_init();
        return Avx2Kernels() != nullptr && __builtin_cpu_supports("avx512f");
    }();
    return supported ? &kAvx512 : nullptr;
#else
    return nullptr;
#endif
}

std::vector<const KernelSet*> VectorKernels() {
    std::vector<const KernelSet*> sets;
    if (const KernelSet* k = Avx2Kernels()) sets.push_back(k);
    if (const KernelSet* k = Avx512Kernels()) sets.push_back(k);
    return sets;
}

const KernelSet& BestKernels() {
    if (const KernelSet* widest = Avx512Kernels()) return *widest;
    const KernelSet* fast = Avx2Kernels();
    return fast != nullptr ? *fast : kPortable;
}

}  // namespace korvane::kernels
