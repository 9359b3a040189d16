#pragma once

namespace korvane::test {

// The "Beams Index" of a beam count per face: 120, 240 and 480 beams are 0, 1 and 2
// (the program makes the count as 120 << index).
constexpr int BeamsIndexFor(int beamsPerFace) {
    return beamsPerFace >= 480 ? 2 : beamsPerFace >= 240 ? 1 : 0;
}

}  // namespace korvane::test
