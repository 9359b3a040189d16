// The per-ping pipeline's rules: where each face's beams land in the ring, the cleaning,
// the display reduction, the sample unpacking, and the parameter rules that follow the
// head's report and the range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "document/bytes.h"
#include "document/veld_doc.h"
#include "fake_platform.h"

namespace korvane {
namespace {

// Used in the RotationRows table to check that an angle that is not a number still yields a row
// inside the ring.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Owns one document over a fake platform. The fake is declared first, so it is built before the
// document that is handed its platform and destroyed after it.
struct Doc {
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
    // Lets a test write *d and d-> as if d were the document itself.
    CVeldDoc& operator*() { return *doc; }
    CVeldDoc* operator->() { return doc.get(); }
};

// Bearing in degrees, around the head, that beam `beam` of face `face` looks along: the
// faces sit at right angles (face k's axis at 90 k degrees) and each face's beam angles
// grow in the same sense as the bearing.
double BeamBearing(const CMQuilloMBP& face, int k, int beam) {
    // SteeringAngle is treated as radians and turned into degrees. For example, face 1's beam
    // steered 0.1 rad looks along 90 + 5.73 = 95.73 degrees.
    return 90.0 * k + face.SteeringAngle(beam) * 180.0 / std::numbers::pi;
}

// The shortest way round between two bearings. For a = 359 and b = 1, d is 358 and the result is
// 2.
double AngleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Marks every beam of every face: cell 0 holds the face, cell 1 the beam's low byte, cell
// 2 its high byte, cell 3 a constant; the profile range of the beam is 1 + beam and its
// level the face. The image is then read back to tell which beam a ring row came from.
void MarkFaces(CVeldDoc& d) {
    // Marks all kMaxBeams beams of all four faces, not only the configured count, so any beam the
    // ring picks carries a readable mark.
    for (int k = 0; k < 4; ++k) {
        CMQuilloMBP& face = *d.m_beamformers[size_t(k)];
        for (int b = 0; b < kMaxBeams; ++b) {
            float* row = face.BeamRow(b);
            std::fill(row, row + kImageStride, 0.0f);
            // SourceOf subtracts the 1 back to recover the face index.
            row[0] = float(k + 1);
            // For b = 5 the cell holds 5.75. A conversion that rounded would read back beam 6 and
            // fail the bearing check, so this also tests that the ring truncates.
            row[1] = float(b & 0xFF) + 0.75f;  // truncated, never rounded
            // For b = 300 the low byte is 44 and this high byte is 1.
            row[2] = float(b >> 8);
            // The sentinel that tells SourceOf a row came from a marked beam rather than from a
            // black row.
            row[3] = 200.0f;
            // Offsetting by 1 keeps the cell above 0, which the profile cleaning would drop. For
            // the counts used here it also stays below the display's last cell.
            face.m_outProfileRange[size_t(b)] = 1.0f + float(b);
            face.m_outProfileIntensity[size_t(b)] = uint8_t(10 + k);
        }
    }
}

// The defaults of -1 mean the row held no marked beam.
struct Source {
    int face = -1;
    int beam = -1;
};
// Rebuilds the beam from its two bytes. For example, row[1] = 44 and row[2] = 1 give beam 44 | 256
// = 300.
Source SourceOf(const uint8_t* row) {
    if (row[3] != 200) return {};
    return {row[0] - 1, row[1] | (row[2] << 8)};
}

// Both the count and the requested count are set before ResetBeamformers, so the reset sees the
// new layout.
void Configure(CVeldDoc& d, int beamsPerFace) {
    d.m_beamsPerFace = d.m_beamsPerFaceRequested = beamsPerFace;
    d.m_dataPoints = d.m_displayDataPoints = 500;
    d.m_pipeline.ResetBeamformers();
}

// One ring layout: beams per face, transducer direction, the operator's rotation in degrees, and
// the shift in rows it must cause.
struct RingCase {
    int beamsPerFace;
    int forward;
    double rotate;         // degrees
    // May be negative or a whole turn (e.g. -90 or 360). The bearing comparison wraps, so -90 and
    // RotationRows' folded 270 agree on 360 rows.
    int expectedRotation;  // rows
};

class RingPlacement : public ::testing::TestWithParam<RingCase> {};

// Every row of the ring holds the beam that looks along the row's bearing: row r of the
// unrotated ring looks along (r + 0.5) x 360 / rows degrees with the transducer forward,
// and along 180 minus that with the transducer aft (mirrored); a rotation moves the
// picture by whole rows.
TEST_P(RingPlacement, EveryRowHoldsTheBeamOfItsBearing) {
    const RingCase c = GetParam();
    Doc d;
    Configure(*d, c.beamsPerFace);
    d->m_xdcrForward = c.forward;
    d->m_rotateImage = c.rotate;
    MarkFaces(*d);
    // Only AssembleRing runs, so the ring is built from the marked rows exactly as MarkFaces left
    // them.
    d->m_pipeline.AssembleRing();

    // 120, 240 or 480 beams per face give rings of 360, 720 or 1440 rows, so one row spans 1, 0.5
    // or 0.25 degree.
    const int rows = 3 * c.beamsPerFace;
    const double step = 360.0 / rows;
    int checked = 0;
    for (int r = 0; r < rows; ++r) {
        const Source s = SourceOf(d->m_polarImage[size_t(r)].data());
        ASSERT_GE(s.face, 0) << "row " << r << " holds no beam";
        ASSERT_LT(s.face, 4);
        // With 360 rows and a rotation of 90, row 0 is unrotated row -90, i.e. -89.5 degrees,
        // which AngleBetween treats as 270.5.
        const double unrotated = (r - c.expectedRotation + 0.5) * step;
        // Mirroring: forward row 10 looks along 10.5 degrees, aft the same row looks along 169.5.
        const double expected = c.forward ? unrotated : 180.0 - unrotated;
        const double actual = BeamBearing(*d->m_beamformers[size_t(s.face)], s.face, s.beam);
        // A thousandth of a degree: the row must hold exactly the beam of its bearing, not a
        // neighbour.
        ASSERT_LT(AngleBetween(actual, expected), 1e-3)
            << "row " << r << " shows face " << s.face << " beam " << s.beam;
        // The profile travels with its row.
        ASSERT_EQ(d->m_profileCell[size_t(r)], 1.0f + float(s.beam));
        ASSERT_EQ(d->m_profileLevel[size_t(r)], 10 + s.face);
        ++checked;
    }
    // Confirms every row was visited and none left early.
    EXPECT_EQ(checked, rows);
    // Rows past the ring repeat its first ones; beyond them the image is black.
    for (int r = rows; r < rows + 10; ++r) {
        // Rows rows to rows + 9 must be byte-for-byte copies of rows 0 to 9.
        EXPECT_EQ(d->m_polarImage[size_t(r)], d->m_polarImage[size_t(r - rows)]) << "row " << r;
    }
    for (int r = rows + 10; r < kRingRows; ++r) {
        // Only the sentinel cell is checked: a zero there means no marked beam was copied into
        // this row.
        ASSERT_EQ(d->m_polarImage[size_t(r)][3], 0) << "row " << r;
    }
    // The outputs' copy is a quarter turn on: its row r is the display's row r - rows / 4.
    for (int r = 0; r < rows; ++r) {
        // With 360 rows, output row 0 comes from display row 270 and output row 90 from display
        // row 0.
        const int from = (r - rows / 4 + rows) % rows;
        ASSERT_EQ(d->m_exportImage[size_t(r)], d->m_polarImage[size_t(from)]) << "row " << r;
        ASSERT_EQ(d->m_exportProfileCell[size_t(r)], d->m_profileCell[size_t(from)]);
        ASSERT_EQ(d->m_exportProfileLevel[size_t(r)], d->m_profileLevel[size_t(from)]);
    }
}

// Rotation rows are degrees times rows per degree, truncated. For example, 10.9 degrees on 720
// rows is 21.8, which becomes 21; 450 degrees wraps to 90; -7200 is exactly 20 turns, so 0.
INSTANTIATE_TEST_SUITE_P(Layouts, RingPlacement,
                         ::testing::Values(RingCase{120, 1, 0.0, 0}, RingCase{240, 1, 0.0, 0},
                                           RingCase{480, 1, 0.0, 0}, RingCase{120, 0, 0.0, 0},
                                           RingCase{240, 0, 0.0, 0}, RingCase{480, 0, 0.0, 0},
                                           // 90 degrees is 90 rows of 360, either way round.
                                           RingCase{120, 1, 90.0, 90}, RingCase{120, 1, -90.0, -90},
                                           RingCase{120, 0, 90.0, 90}, RingCase{480, 1, 90.0, 360},
                                           RingCase{480, 0, -90.0, -360},
                                           // Below one row nothing turns; a part row is dropped.
                                           RingCase{120, 1, 0.9, 0}, RingCase{120, 1, -0.9, 0},
                                           RingCase{480, 1, 0.2, 0}, RingCase{240, 1, 10.9, 21},
                                           // Angles beyond a turn wrap.
                                           RingCase{120, 1, 450.0, 90},
                                           RingCase{120, 1, -7200.0, 0}));

// perFace is three quarters of the beams, and four faces of perFace rows make up the ring (4 x 90
// = 360). first is one eighth of the beams (15 of 120). turn equals rows in every valid layout.
TEST(RingLayoutTable, RowsPerFaceAndRingSize) {
    struct Case {
        int beams, perFace, rows, first;
    };
    for (const Case c :
         {Case{120, 90, 360, 15}, Case{240, 180, 720, 30}, Case{480, 360, 1440, 60}}) {
        const RingLayout ring = MakeRingLayout(c.beams);
        EXPECT_EQ(ring.perFace, c.perFace) << c.beams;
        EXPECT_EQ(ring.rows, c.rows) << c.beams;
        EXPECT_EQ(ring.turn, c.rows) << c.beams;
        EXPECT_EQ(ring.first, c.first) << c.beams;
    }
}

// Negative angles fold forward (-90 on 360 rows is row 270). Fractions are cut: 0.99 degree is 0
// rows on 360 but 3.96, so 3, on 1440. Angles with no number, infinity, or a turn of 0 all give
// row 0.
TEST(RotationRowsTable, FoldsAnyAngleIntoTheRing) {
    struct Case {
        double degrees;
        int turn;
        int rows;
    };
    for (const Case c : {Case{90, 360, 90}, Case{-90, 360, 270}, Case{0.99, 360, 0},
                         Case{-0.99, 360, 0}, Case{0.99, 1440, 3}, Case{360, 360, 0},
                         Case{1e12, 360, 280}, Case{-1e300, 360, -1}, Case{kNaN, 360, 0},
                         Case{std::numeric_limits<double>::infinity(), 360, 0}, Case{45, 0, 0}}) {
        const int got = RotationRows(c.degrees, c.turn);
        // -1: any row of the ring will do, as long as it is one.
        if (c.rows >= 0) {
            EXPECT_EQ(got, c.rows) << c.degrees << " degrees in " << c.turn;
        }
        EXPECT_GE(got, 0);
        // The max with 1 makes the bound for turn = 0 mean that the result must be 0.
        EXPECT_LT(got, std::max(c.turn, 1));
    }
}

// A row's profile point is kept only strictly inside the picture's cells.
TEST(ProfileCleaning, PointsOutsideTheCellsAreDropped) {
    // From the table: a cell is kept only if it is above 0 and below displayPoints - 1 (498.9 is
    // kept, 499.0 is not, at 500). Anything else, NaN included, becomes 0 in both the display and
    // the outputs.
    struct Case {
        float cell;
        int displayPoints;
        float kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c :
         {Case{-3.0f, 500, 0.0f}, Case{0.0f, 500, 0.0f}, Case{0.5f, 500, 0.5f},
          Case{250.25f, 500, 250.25f}, Case{498.9f, 500, 498.9f}, Case{499.0f, 500, 0.0f},
          Case{600.0f, 500, 0.0f}, Case{998.0f, 1000, 998.0f}, Case{999.0f, 1000, 0.0f},
          Case{nan, 1000, 0.0f}}) {
        Doc d;
        Configure(*d, 120);
        d->m_dataPoints = d->m_displayDataPoints = c.displayPoints;
        d->m_xdcrForward = 1;
        MarkFaces(*d);
        // Every beam of every face gets the same cell, so every row of the ring must show the same
        // kept value whichever beam it came from.
        for (auto& face : d->m_beamformers) face->m_outProfileRange.fill(c.cell);
        d->m_pipeline.AssembleRing();
        // 120 beams per face make a ring of 360 rows.
        for (int r = 0; r < 360; ++r) {
            ASSERT_EQ(d->m_profileCell[size_t(r)], c.kept) << "cell " << c.cell << " row " << r;
            ASSERT_EQ(d->m_exportProfileCell[size_t(r)], c.kept);
        }
    }
}

// With 1000 data points the picture gets 500 cells, each the larger of a pair; the outputs
// keep all 1000. With 500 nothing is reduced.
TEST(DisplayReduction, PairsOfCellsBecomeTheirMaximum) {
    // The same pattern is used at both sizes. Only 1000 points are reduced; 500 are shown as they
    // are.
    for (const int points : {1000, 500}) {
        Doc d;
        Configure(*d, 240);
        d->m_dataPoints = d->m_displayDataPoints = points;
        d->m_xdcrForward = 1;
        for (auto& face : d->m_beamformers) {
            for (int b = 0; b < 240; ++b) {
                float* row = face->BeamRow(b);
                // (j x 37 + b x 11) mod 256 makes neighbouring cells differ, e.g. 0 and 37 on beam
                // 0, so the maximum of a pair is a real choice.
                for (int j = 0; j < points; ++j) row[j] = float((j * 37 + b * 11) % 256);
            }
        }
        d->m_pipeline.AssembleRing();
        // Includes the 10 repeated rows past the 720-row ring.
        for (int r = 0; r < 720 + 10; ++r) {
            const auto& shown = d->m_polarImage[size_t(r)];
            // The outputs are a quarter turn (180 of 720 rows) on, so display row r is output row
            // r + 180. The modulo also maps the repeated rows back onto the ring.
            const auto& full = d->m_exportImage[size_t((r + 180) % 720)];
            if (points == 1000) {
                for (int s = 0; s < 500; ++s) {
                    ASSERT_EQ(shown[size_t(s)],
                              std::max(full[size_t(2 * s)], full[size_t(2 * s + 1)]))
                        << "row " << r << " cell " << s;
                }
                // The display's second 500 cells stay black once the row is halved.
                for (int s = 500; s < 1000; ++s) ASSERT_EQ(shown[size_t(s)], 0) << s;
            } else if (r < 720) {
                for (int s = 0; s < 500; ++s) ASSERT_EQ(shown[size_t(s)], full[size_t(s)]);
            }
        }
        // The outputs still carry a value in the far half of every row.
        if (points == 1000) {
            int farNonZero = 0;
            // Cell 900 lies in the half the display drops. Most output rows must still carry it,
            // showing the outputs were not halved too.
            for (int r = 0; r < 720; ++r) farNonZero += d->m_exportImage[size_t(r)][900] != 0;
            EXPECT_GT(farNonZero, 600);
        }
    }
}

// Intensities become bytes by truncation, held to 0..255 whatever the row length; the
// display's pairs take the larger byte.
TEST(RowBytes, TruncatedHeldAndPairedAtAnyLength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> pattern = {0.0f,  0.99f, 1.0f,    17.5f, 254.99f, 255.0f, 300.0f,
                                        -3.0f, nan,   128.25f, 1e9f,  -1e9f,   63.0f};
    const auto expectedByte = [](float v) -> int {
        // Written as !(v >= 1) so that NaN, for which every comparison is false, also gives 0.
        if (!(v >= 1.0f)) return 0;  // below 1, negative or no number
        return v >= 255.0f ? 255 : int(std::floor(v));
    };
    // Lengths include 0, 1, each side of 16 and 32, and 999 and 1000.
    for (const int n : {0, 1, 2, 15, 16, 17, 31, 32, 33, 999, 1000}) {
        std::vector<float> in(static_cast<size_t>(n));
        // Since 7 and 13 share no factor, j x 7 mod 13 walks the whole pattern in a shuffled
        // order, so every kind of value meets every kind of neighbour in a pair.
        for (int j = 0; j < n; ++j) in[size_t(j)] = pattern[size_t(j * 7 % int(pattern.size()))];
        // One extra guard byte, 0xAB, shows whether anything was written past n.
        std::vector<uint8_t> out(size_t(n) + 1, 0xAB);
        ToBytes(in.data(), n, out.data());
        for (int j = 0; j < n; ++j) {
            ASSERT_EQ(out[size_t(j)], expectedByte(in[size_t(j)])) << "n " << n << " cell " << j;
        }
        EXPECT_EQ(out[size_t(n)], 0xAB) << "written past the row, n " << n;

        std::fill(out.begin(), out.end(), 0xAB);
        // Writes n / 2 pair maxima, then zeros up to n. For n = 17 that is 8 pairs, with cells 8
        // to 16 set to 0; the unpaired last input is ignored.
        PairMaxToBytes(in.data(), n, out.data());
        for (int s = 0; s < n / 2; ++s) {
            ASSERT_EQ(out[size_t(s)], std::max(expectedByte(in[size_t(2 * s)]),
                                               expectedByte(in[size_t(2 * s + 1)])))
                << "n " << n << " pair " << s;
        }
        for (int s = n / 2; s < n; ++s) ASSERT_EQ(out[size_t(s)], 0) << "n " << n << " " << s;
        EXPECT_EQ(out[size_t(n)], 0xAB) << "written past the row, n " << n;
    }
}

// A smaller ping after a larger one leaves nothing of the larger one behind.
TEST(RingImages, ShrinkingLayoutLeavesNoStaleCells) {
    // A 480-beam, 1000-point ring first, then a 120-beam, 500-point one over the same buffers.
    Doc d;
    Configure(*d, 480);
    d->m_dataPoints = d->m_displayDataPoints = 1000;
    MarkFaces(*d);
    for (auto& face : d->m_beamformers) {
        for (int b = 0; b < 480; ++b) face->BeamRow(b)[700] = 99.0f;
    }
    d->m_pipeline.AssembleRing();
    // Proves the large ping really put a value at cell 700, so the zeros checked later mean
    // clearing and not that nothing was ever written.
    ASSERT_NE(d->m_exportImage[5][700], 0);
    Configure(*d, 120);
    MarkFaces(*d);
    d->m_pipeline.AssembleRing();
    for (int r = 0; r < kRingRows; ++r) {
        // The small ring has 360 rows plus 10 repeats, so rows below 370 may hold cells 0 to 499;
        // from row 370 on, whole rows must be black.
        for (int j = (r < 370 ? 500 : 0); j < kRingCells; ++j) {
            ASSERT_EQ(d->m_polarImage[size_t(r)][size_t(j)], 0) << r << ", " << j;
            ASSERT_EQ(d->m_exportImage[size_t(r)][size_t(j)], 0) << r << ", " << j;
        }
    }
}

// Values no menu offers (a damaged settings file, a remote command) never take the ring
// outside its buffers: beams per face and cells are held to what the arrays hold.
TEST(OddLayouts, StayInsideTheBuffers) {
    // The expected row counts come from MakeRingLayout on the count the pipeline settles on. 1000
    // gives the same 1440 rows as 480, and 0 or a negative count gives an empty ring.
    struct Case {
        int beamsPerFace, dataPoints, displayPoints;
        double rotate;
        int ringRows;  // rows the ring then has
    };
    for (const Case c : {Case{0, 500, 500, 0.0, 0}, Case{7, 500, 500, 45.0, 16},
                         Case{100, 500, 500, -3.0, 296}, Case{1000, 1000, 1000, 90.0, 1440},
                         Case{-5, 500, 500, 0.0, 0}, Case{120, 5000, 5000, 1e300, 360},
                         Case{120, 500, -7, 10.0, 360}, Case{240, 1000, 2000, -1e20, 720}}) {
        Doc d;
        // Only the requested count is set. The ring below is computed from the m_beamsPerFace the
        // processed ping leaves behind.
        d->m_beamsPerFaceRequested = c.beamsPerFace;
        d->m_dataPoints = c.dataPoints;
        d->m_displayDataPoints = c.displayPoints;
        d->m_rotateImage = c.rotate;
        d->m_dataBits = 16;
        // Fills the whole ping with nonzero samples, so the faces have something to beamform
        // whatever the layout.
        d->m_pingData.fill(0x40);
        d->m_pipeline.ProcessCompletePing();
        // RebuildGeometry of the view would set the display points from the data points;
        // the ring copes with whatever it finds.
        const RingLayout ring = MakeRingLayout(d->m_beamsPerFace);
        EXPECT_EQ(ring.rows, c.ringRows) << c.beamsPerFace;
        // The odd values did not stop the ping from being processed and counted.
        EXPECT_EQ(d->m_viewPingCount, 1);
        // Past the larger of rows and turn plus the 10 repeats, every cell must be black.
        for (int r = std::max(ring.rows, ring.turn) + 10; r < kRingRows; ++r) {
            for (int j = 0; j < kRingCells; ++j) {
                ASSERT_EQ(d->m_polarImage[size_t(r)][size_t(j)], 0) << c.beamsPerFace << " " << r;
            }
        }
    }
}

// ---- Samples into the faces ---------------------------------------------------------

struct UnpackCase {
    int bits;
    // The wire's 64 channels, taken as four groups of 16.
    int channel;  // 0-63
    int point;
    int i, q;  // the values on the wire
};

TEST(UnpackSamplesTable, GroupsGoToTheirFacesWithSign) {
    // Group g of 16 channels feeds face faceOfGroup[g]. For example, channel 17 is group 1, so it
    // lands in face 3, row 1.
    const int faceOfGroup[4] = {2, 3, 0, 1};
    for (const UnpackCase c : {UnpackCase{16, 0, 0, 1, -1}, UnpackCase{16, 17, 3, -32768, 32767},
                               UnpackCase{16, 47, 499, 1234, -4321}, UnpackCase{16, 63, 999, -7, 7},
                               UnpackCase{8, 0, 0, -128, 127}, UnpackCase{8, 31, 250, 5, -5},
                               UnpackCase{8, 40, 999, -1, 1}, UnpackCase{8, 48, 7, 100, -100}}) {
        // 1000 points x 64 channels x (I, Q) x bytes per value: 256000 bytes at 16 bits, 128000 at
        // 8.
        std::vector<uint8_t> bytes(size_t(1000) * 64 * 2 * size_t(c.bits / 8), 0);
        // Samples run point by point, each point holding all 64 channels. At 16 bits, point 3
        // channel 17 starts at (3 x 64 + 17) x 4 = 836.
        const size_t at = (size_t(c.point) * 64 + size_t(c.channel)) * 2 * size_t(c.bits / 8);
        if (c.bits == 16) {
            // Storing through int16_t puts negative values on the wire in two's complement, e.g.
            // -1 as 0xFFFF.
            bytes::StoreU16(&bytes[at], uint16_t(int16_t(c.i)));
            bytes::StoreU16(&bytes[at + 2], uint16_t(int16_t(c.q)));
        } else {
            bytes[at] = uint8_t(int8_t(c.i));
            bytes[at + 1] = uint8_t(int8_t(c.q));
        }
        std::array<std::unique_ptr<CMQuilloMBP>, 4> owned;
        std::array<CMQuilloMBP*, 4> faces{};
        for (int k = 0; k < 4; ++k) {
            owned[size_t(k)] = std::make_unique<CMQuilloMBP>();
            faces[size_t(k)] = owned[size_t(k)].get();
            // Stale values that must be overwritten.
            for (auto& row : faces[size_t(k)]->m_channelI) row.fill(55.0f);
        }
        // Must read the values back as signed: the expected floats carry the sign.
        UnpackSamples(bytes.data(), bytes.size(), 1000, c.bits, faces);
        const CMQuilloMBP& face = *faces[size_t(faceOfGroup[c.channel / 16])];
        const int row = c.channel % 16;
        EXPECT_EQ(face.m_channelI[size_t(row)][size_t(c.point)], float(c.i)) << c.channel;
        EXPECT_EQ(face.m_channelQ[size_t(row)][size_t(c.point)], float(c.q)) << c.channel;
        // Nothing else was set.
        float others = 0;
        for (int k = 0; k < 4; ++k) {
            for (int n = 0; n < 16; ++n) {
                for (int j = 0; j < 1000; ++j) {
                    others += std::fabs(faces[size_t(k)]->m_channelI[size_t(n)][size_t(j)]) +
                              std::fabs(faces[size_t(k)]->m_channelQ[size_t(n)][size_t(j)]);
                }
            }
        }
        EXPECT_EQ(others, std::fabs(float(c.i)) + std::fabs(float(c.q))) << c.channel;
    }
}

TEST(UnpackSamplesTable, ShortDataLeavesSilenceNotOldSamples) {
    // 10 points x 64 channels x 4 bytes = 2560 bytes. Each 16-bit value reads as 0x1111.
    std::vector<uint8_t> bytes(size_t(10) * 256, 0x11);  // 10 data points at 16 bits
    std::array<std::unique_ptr<CMQuilloMBP>, 4> owned;
    std::array<CMQuilloMBP*, 4> faces{};
    for (int k = 0; k < 4; ++k) {
        owned[size_t(k)] = std::make_unique<CMQuilloMBP>();
        faces[size_t(k)] = owned[size_t(k)].get();
        for (auto& row : faces[size_t(k)]->m_channelQ) row.fill(9.0f);
    }
    // Asks for 500 points while the bytes hold only 10: points 10 to 499 must be silence, not the
    // stale 9s.
    UnpackSamples(bytes.data(), bytes.size(), 500, 16, faces);
    for (auto* face : faces) {
        // Point 9 is the last one the bytes supply.
        EXPECT_EQ(face->m_channelQ[3][9], float(0x1111));
        EXPECT_EQ(face->m_channelQ[3][10], 0.0f);
        EXPECT_EQ(face->m_channelQ[15][499], 0.0f);
    }
    // Data points beyond the arrays are never read or written.
    UnpackSamples(bytes.data(), bytes.size(), 5000, 16, faces);
    EXPECT_EQ(faces[0]->m_channelQ[0][999], 0.0f);
}

// Beam Test: each face's 16 channels side by side, face k in rows 16k to 16k + 15; the
// channel magnitude, cut at 255.
TEST(BeamTestPicture, ChannelsOfEachFaceInItsRows) {
    Doc d;
    Configure(*d, 120);
    d->m_beamTestMode = 1;
    d->m_dataBits = 16;
    d->m_dataPoints = d->m_displayDataPoints = 500;
    d->m_paramsChanged = 0;
    // Channel c carries I = 3c, Q = 4c at every data point: magnitude 5c.
    for (int j = 0; j < 500; ++j) {
        for (int c = 0; c < 64; ++c) {
            // The same layout as the wire: point-major, 4 bytes per channel.
            uint8_t* p = d->m_pingData.data() + (size_t(j) * 64 + size_t(c)) * 4;
            bytes::StoreU16(p, uint16_t(3 * c));
            bytes::StoreU16(p + 2, uint16_t(4 * c));
        }
    }
    d->m_pipeline.ProcessCompletePing();
    const int faceOfGroup[4] = {2, 3, 0, 1};
    for (int c = 0; c < 64; ++c) {
        const int row = 16 * faceOfGroup[c / 16] + c % 16;
        // Channel 0 of group 0 lands in face 2, i.e. row 32. Channel 52 has magnitude 260, shown
        // as 255.
        EXPECT_EQ(d->m_polarImage[size_t(row)][250], std::min(255, 5 * c)) << "channel " << c;
    }
    // Only rows 0 to 63 belong to the four faces' channels.
    EXPECT_EQ(d->m_polarImage[64][250], 0);
    EXPECT_EQ(d->m_viewPingCount, 1);
}

// ---- The head's report ----------------------------------------------------------------

struct Status {
    // Zero filters and resolutions mean nothing is offered. The frequency limits give a 2.0 to 2.5
    // MHz band around a 2.25 MHz nominal.
    std::array<uint16_t, 16> filters{};
    std::array<float, 5> resolutions{};
    float nominal = 2250000.0f, minFrequency = 2000000.0f, maxFrequency = 2500000.0f;
    float processorTemperature = 40.0f;

    void Write(CVeldDoc& d) const {
        // The first four header bytes are the mark DecodeHeadStatus checks before reading
        // anything. NothingWithoutTheHeadsMark alters the fourth.
        d.m_chunkHeader.fill(0);
        d.m_chunkHeader[0] = 'K';
        d.m_chunkHeader[1] = 'V';
        d.m_chunkHeader[2] = 'R';
        d.m_chunkHeader[3] = 'U';
        // Each field is stored at its wire::status offset in the status block.
        uint8_t* b = d.m_statusBlock.data();
        for (size_t i = 0; i < filters.size(); ++i) {
            bytes::StoreU16(b + wire::status::kFilters + 2 * i, filters[i]);
        }
        for (size_t i = 0; i < resolutions.size(); ++i) {
            bytes::StoreF32(b + wire::status::kSampleResolutions + 4 * i, resolutions[i]);
        }
        bytes::StoreF32(b + wire::status::kNominalFrequency, nominal);
        bytes::StoreF32(b + wire::status::kMinFrequency, minFrequency);
        bytes::StoreF32(b + wire::status::kMaxFrequency, maxFrequency);
        bytes::StoreF32(b + wire::status::kProcessorTemperature, processorTemperature);
    }
};

// Entries 0 and 0xFFFF are treated as no offer, so someWithGaps offers 2, 5 and 3 in that order.
// Filter 4 is not offered and falls to 3, the last one. With nothing offered, the filter stays.
TEST(DecodeHeadStatusRules, FilterFallsBackToTheLastOffered) {
    struct Case {
        std::array<uint16_t, 16> offered;
        int before, after;
    };
    const std::array<uint16_t, 16> none{};
    std::array<uint16_t, 16> someWithGaps{};
    someWithGaps[0] = 2;
    someWithGaps[1] = 0xFFFF;
    someWithGaps[4] = 5;
    someWithGaps[9] = 0;
    someWithGaps[10] = 3;
    someWithGaps[11] = 0xFFFF;
    for (const Case c : {Case{someWithGaps, 5, 5}, Case{someWithGaps, 2, 2},
                         Case{someWithGaps, 4, 3}, Case{none, 4, 4}}) {
        Doc d;
        d->m_sampleResolution = 0.01f;  // standard regime: the filter is left to the head
        Status s;
        s.filters = c.offered;
        s.Write(*d);
        d->m_filter = c.before;
        d->m_pipeline.DecodeHeadStatus();
        EXPECT_EQ(d->m_filter, c.after) << "filter " << c.before;
    }
}

// Only positive entries count as offers. A resolution not offered falls to the last positive one
// (0.5 becomes 0.02, 0.01 becomes 0.03); with all entries 0, it stays.
TEST(DecodeHeadStatusRules, ResolutionFallsBackToTheLastOffered) {
    struct Case {
        std::array<float, 5> offered;
        float before, after;
    };
    for (const Case c : {Case{{0.01f, 0.02f, 0.0f, -1.0f, 0.0f}, 0.02f, 0.02f},
                         Case{{0.01f, 0.02f, 0.0f, -1.0f, 0.0f}, 0.5f, 0.02f},
                         Case{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 0.5f},
                         Case{{0.05f, 0.0f, 0.0f, 0.0f, 0.03f}, 0.01f, 0.03f}}) {
        Doc d;
        Status s;
        s.resolutions = c.offered;
        s.Write(*d);
        d->m_sampleResolution = c.before;
        d->m_pipeline.DecodeHeadStatus();
        EXPECT_EQ(d->m_sampleResolution, c.after) << c.before;
    }
}

// The operating frequency is held to the reported band: 2.6 MHz becomes 2.5 and 1.0 becomes 2.0. A
// 675 kHz nominal gives a high-resolution range limit of 12 and an absorption of 0.15 instead of 8
// and 1.7.
TEST(DecodeHeadStatusRules, FrequencyLimitsAndHeadKind) {
    struct Case {
        float nominal, operating;
        float expectedOperating;
        int maxHiRes;
        float absorption;
    };
    for (const Case c :
         {Case{2250000, 2600000, 2500000, 8, 1.7f}, Case{2250000, 1000000, 2000000, 8, 1.7f},
          Case{2250000, 2250000, 2250000, 8, 1.7f}, Case{675000, 2250000, 2250000, 12, 0.15f}}) {
        Doc d;
        d->m_sampleResolution = 0.01f;
        d->m_autoParams = 0;
        d->m_absorption = 0.5f;
        Status s;
        s.nominal = c.nominal;
        s.Write(*d);
        d->m_operatingFrequency = c.operating;
        d->m_pipeline.DecodeHeadStatus();
        EXPECT_EQ(d->m_operatingFrequency, c.expectedOperating) << c.operating;
        EXPECT_EQ(d->m_maxRangeIndexHiRes, c.maxHiRes);
        EXPECT_FLOAT_EQ(d->m_absorption, c.absorption);
        EXPECT_EQ(d->m_normalFrequency, c.nominal);
        EXPECT_EQ(d->m_minFrequency, 2000000.0f);
        EXPECT_EQ(d->m_maxFrequency, 2500000.0f);
        EXPECT_EQ(d->m_autoParams, 1);
        // A changed frequency reaches the faces at once.
        if (c.expectedOperating != c.operating) {
            // Checked only when the frequency was clamped, since only then did DecodeHeadStatus
            // have to pass a new one on.
            for (auto& face : d->m_beamformers) EXPECT_EQ(face->m_frequency, c.expectedOperating);
        }
    }
}

// A resolution of 0.001 puts the head in the high-resolution regime. The range is cut to index 8
// (10 m) for 2.25 MHz and index 12 (30 m) for 675 kHz. Index 0 gets 500 points, the others 1000.
// Filter and pulse switch between indices 5 and 6.
TEST(DecodeHeadStatusRules, HighResolutionRegime) {
    struct Case {
        float nominal, range;
        int rangeIndex;
        float expectedRange;
        int expectedIndex, dataPoints, filter;
        float pulse;
    };
    for (const Case c : {Case{2250000, 0.5f, 0, 0.5f, 0, 500, 6, 0.00001f},
                         Case{2250000, 5.0f, 5, 5.0f, 5, 1000, 6, 0.00001f},
                         Case{2250000, 6.0f, 6, 6.0f, 6, 1000, 7, 0.00003f},
                         Case{2250000, 15.0f, 9, 10.0f, 8, 1000, 7, 0.00003f},
                         Case{675000, 15.0f, 9, 15.0f, 9, 1000, 7, 0.00003f},
                         Case{675000, 40.0f, 13, 30.0f, 12, 1000, 7, 0.00003f},
                         Case{2250000, 40.0f, 13, 10.0f, 8, 1000, 7, 0.00003f}}) {
        Doc d;
        Status s;
        s.nominal = c.nominal;
        s.Write(*d);
        d->m_sampleResolution = 0.001f;
        d->m_operatingRange = c.range;
        d->m_rangeIndex = c.rangeIndex;
        d->m_dataPoints = 1000;
        d->m_frequencyMode = 0;
        const int refreshesBefore = d.fake.shell.rangeBarRefreshes;
        d->m_pipeline.DecodeHeadStatus();
        const std::string at = std::to_string(c.nominal) + " Hz, " + std::to_string(c.range);
        // A cut range shows in the range bar at once.
        EXPECT_EQ(d.fake.shell.rangeBarRefreshes - refreshesBefore,
                  c.expectedIndex != c.rangeIndex ? 1 : 0)
            << at;
        EXPECT_EQ(d->m_operatingRange, c.expectedRange) << at;
        EXPECT_EQ(d->m_rangeIndex, c.expectedIndex) << at;
        EXPECT_EQ(d->m_dataPoints, c.dataPoints) << at;
        EXPECT_EQ(d->m_filter, c.filter) << at;
        EXPECT_FLOAT_EQ(d->m_pulseLength, c.pulse) << at;
        EXPECT_EQ(d->m_frequencyMode, 1) << at;
    }
    // The standard regime leaves range, filter and pulse alone.
    Doc d;
    // Default status at standard resolution, 0.01.
    Status{}.Write(*d);
    d->m_sampleResolution = 0.01f;
    d->m_operatingRange = 40.0f;
    d->m_filter = 3;
    d->m_pipeline.DecodeHeadStatus();
    EXPECT_EQ(d->m_operatingRange, 40.0f);
    EXPECT_EQ(d->m_filter, 3);
    EXPECT_EQ(d->m_frequencyMode, 0);
}

// The warning comes on only above the 55-degree threshold (55.0 is not enough) and goes off only
// below 54. Between the two it keeps its last state, as 54.5 shows both ways.
TEST(DecodeHeadStatusRules, TemperatureWarningHasOneDegreeOfHysteresis) {
    Doc d;
    d->m_tempWarningThreshold = 55.0;
    struct Step {
        float temperature;
        int warning;
    };
    for (const Step s : {Step{40.0f, 0}, Step{55.0f, 0}, Step{55.5f, 1}, Step{54.5f, 1},
                         Step{54.0f, 1}, Step{53.9f, 0}, Step{54.5f, 0}, Step{70.0f, 1}}) {
        Status status;
        status.processorTemperature = s.temperature;
        status.Write(*d);
        d->m_tempWarningRepaints = 7;
        d->m_pipeline.DecodeHeadStatus();
        EXPECT_EQ(d->m_headTemperature, s.temperature);
        EXPECT_EQ(d->m_tempWarningOn, s.warning) << s.temperature;
        // Cooling off restarts the alarm count; anything else leaves it running.
        EXPECT_EQ(d->m_tempWarningRepaints, s.temperature < 54.0f ? 0 : 7) << s.temperature;
    }
}

TEST(DecodeHeadStatusRules, NothingWithoutTheHeadsMark) {
    Doc d;
    Status s;
    s.nominal = 675000.0f;
    s.processorTemperature = 90.0f;
    s.Write(*d);
    // With the fourth mark byte changed nothing is decoded: frequency, absorption and the
    // 90-degree temperature are all ignored.
    d->m_chunkHeader[3] = 'D';
    d->m_absorption = 0.3f;
    d->m_pipeline.DecodeHeadStatus();
    EXPECT_EQ(d->m_normalFrequency, 0.0f);
    EXPECT_EQ(d->m_absorption, 0.3f);
    EXPECT_EQ(d->m_tempWarningOn, 0);
}

// ---- The range rule -------------------------------------------------------------------

struct RangeStep {
    // One range request and the index, data points, display points and halved flag it must leave.
    int requested;
    int index;
    int dataPoints;
    int displayPoints;
    int halved;
};

// Each step also checks the ping size that follows from the data points, and that the range bar is
// refreshed exactly when the index changes.
void RunRangeSteps(CVeldDoc& d, test::FakePlatform& fake, std::initializer_list<RangeStep> steps) {
    for (const RangeStep s : steps) {
        const int previous = d.m_rangeIndex;
        const int refreshes = fake.shell.rangeBarRefreshes;
        const int got = d.m_pipeline.SetRangeIndex(s.requested);
        const std::string at = "request " + std::to_string(s.requested);
        EXPECT_EQ(got, s.index) << at;
        EXPECT_EQ(d.m_rangeIndex, s.index) << at;
        EXPECT_EQ(d.m_operatingRange, RANGE_TABLE[size_t(s.index)]) << at;
        EXPECT_EQ(d.m_dataPoints, s.dataPoints) << at;
        EXPECT_EQ(d.m_displayDataPoints, s.displayPoints) << at;
        EXPECT_EQ(d.m_shortRangeHalved, s.halved) << at;
        // The ping follows the data points: 16-bit pings of 31 or 16 chunks.
        EXPECT_EQ(d.m_chunksPerPing, s.dataPoints == 1000 ? 31 : 16) << at;
        EXPECT_EQ(fake.shell.rangeBarRefreshes - refreshes, previous != s.index ? 1 : 0) << at;
    }
}

// Requests are held to 0 to 8 (15 gives 8, -4 gives 0). Index 0 halves 1000 points to 500 and sets
// the flag, and leaving it restores the 1000 kept in m_dataPointsSaved.
TEST(SetRangeIndexRules, HighResolutionHalvesAtTheShortestRangeAndRestores) {
    Doc d;
    d->m_sampleResolution = 0.001f;
    d->m_dataFormat = 7;
    d->m_dataPoints = d->m_displayDataPoints = 1000;
    d->ComputePingSize();
    d->m_maxRangeIndexHiRes = 8;
    RunRangeSteps(*d, d.fake,
                  {{3, 3, 1000, 1000, 0},
                   {15, 8, 1000, 1000, 0},
                   {0, 0, 500, 500, 1},
                   {-4, 0, 500, 500, 1},
                   {1, 1, 1000, 1000, 0},
                   {2, 2, 1000, 1000, 0}});
    EXPECT_EQ(d->m_dataPointsSaved, 1000);
    // A 675 kHz head reaches index 12.
    d->m_maxRangeIndexHiRes = 12;
    // With the limit raised to 12, 13 and 19 both stop at 12.
    RunRangeSteps(*d, d.fake, {{13, 12, 1000, 1000, 0}, {19, 12, 1000, 1000, 0}});
}

// Already at 500 points, index 0 has nothing to halve, so the flag stays 0.
TEST(SetRangeIndexRules, HighResolutionWith500PointsStays) {
    Doc d;
    d->m_sampleResolution = 0.005f;
    d->m_dataFormat = 7;
    d->m_dataPoints = d->m_displayDataPoints = 500;
    d->ComputePingSize();
    RunRangeSteps(*d, d.fake, {{0, 0, 500, 500, 0}, {4, 4, 500, 500, 0}});
}

// Requests are held to 5 to 13. Index 5 runs 500 data points while the display keeps 1000, and
// index 6 and above restore 1000 from m_dataPointsSaved.
TEST(SetRangeIndexRules, StandardResolutionBetweenFiveAndThirteen) {
    Doc d;
    d->m_sampleResolution = 0.01f;
    d->m_dataFormat = 7;
    d->m_dataPoints = d->m_displayDataPoints = 1000;
    d->ComputePingSize();
    RunRangeSteps(*d, d.fake,
                  {{2, 5, 500, 1000, 0},
                   {6, 6, 1000, 1000, 0},
                   {19, 13, 1000, 1000, 0},
                   {5, 5, 500, 1000, 0},
                   {5, 5, 500, 1000, 0},
                   {0, 5, 500, 1000, 0},
                   {9, 9, 1000, 1000, 0}});
    EXPECT_EQ(d->m_dataPointsSaved, 1000);
}

// Limits beyond the table end at its last entry, 19 (200 m). Negative limits end at its first
// entry, 0 (0.5 m).
TEST(SetRangeIndexRules, LimitsFromAFaultySettingsFileStayInTheTable) {
    Doc d;
    d->m_sampleResolution = 0.01f;
    d->m_maxRangeIndexLoRes = 40;
    d->m_minRangeIndexLoRes = 30;
    EXPECT_EQ(d->m_pipeline.SetRangeIndex(35), 19);
    EXPECT_EQ(d->m_operatingRange, 200.0f);
    d->m_sampleResolution = 0.001f;
    d->m_maxRangeIndexHiRes = -5;
    d->m_minRangeIndexHiRes = -9;
    EXPECT_EQ(d->m_pipeline.SetRangeIndex(3), 0);
    EXPECT_EQ(d->m_operatingRange, 0.5f);
}

// ---- Counters and timing ----------------------------------------------------------------

TEST(PingTiming, AverageOfTenPingsInRealTimeOnly) {
    // Mode 0 is the real-time run; mode 1 takes its samples from the simulator.
    for (const int mode : {0, 1}) {
        Doc d;
        Configure(*d, 120);
        d->m_runMode = mode;
        d->m_paramsChanged = 0;
        // The last ping tick equals the clock's start, so the first interval is exactly 20 ms.
        d->m_lastPingTick = 1000;
        d.fake.clock.tick = 1000;
        for (int p = 0; p < 10; ++p) {
            // Five pings 20 ms apart and five 30 ms apart average 25 ms. The average is only
            // published on the tenth ping, so m_loopTimeMs stays 0 before that.
            d.fake.clock.tick += p < 5 ? 20 : 30;
            d->m_pipeline.ProcessCompletePing();
            if (p < 9) {
                EXPECT_EQ(d->m_loopTimeMs, 0) << p;
            }
        }
        EXPECT_EQ(d->m_loopTimeMs, 25);
        EXPECT_DOUBLE_EQ(d->m_loopTime, 25.0);
        // Only the real-time run records its loop time separately.
        EXPECT_DOUBLE_EQ(d->m_realTimeLoopTime, mode == 0 ? 25.0 : 0.0);
        EXPECT_EQ(d->m_viewPingCount, 10);
        EXPECT_EQ(d->m_pingCounter, 10);
        EXPECT_GT(d->m_pingProcessMs, 0.0);
        if (mode == 0) {
            EXPECT_EQ(d.fake.shell.title, "Korvane - Real Time");
        }
    }
}

}  // namespace
}  // namespace korvane
