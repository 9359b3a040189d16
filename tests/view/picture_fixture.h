#pragma once

// A document and its picture, with helpers to fill the ring and to look at the picture
// in polar terms (distance and bearing from the centre).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "view/multi_beam.h"

namespace korvane::test {

class PictureTest : public ::testing::Test {
  protected:
    PictureTest() : doc(std::make_unique<CVeldDoc>(fake.platform)), picture(*doc) {}

    void Build(double zoom, int beamsPerFace) {
        doc->m_zoom = static_cast<float>(zoom);
        doc->m_beamsPerFace = beamsPerFace;
        picture.RebuildGeometry();
    }

    void FillRing(uint8_t value) {
        for (auto& row : doc->m_polarImage) row.fill(value);
    }
    // Every beam bright at one range cell only.
    void FillCell(int cell, uint8_t value) {
        FillRing(0);
        for (auto& row : doc->m_polarImage) row[cell] = value;
    }
    // One beam bright over the whole range.
    void FillRow(int row, uint8_t value) {
        FillRing(0);
        doc->m_polarImage[row].fill(value);
    }

    double Distance(int x, int y) const {
        return std::hypot(x - picture.CentreX(), y - picture.CentreY());
    }
    // Degrees clockwise on the screen from the positive x axis, 0 to 360.
    double Bearing(int x, int y) const {
        double a = std::atan2(double(y - picture.CentreY()), double(x - picture.CentreX())) *
                   180.0 / std::numbers::pi;
        return a < 0 ? a + 360.0 : a;
    }
    bool InRowSpan(int x, int y) const { return x >= picture.RowStart(y) && x < picture.RowEnd(y); }
    // Well inside the circle: clear of the outline and of rounding at the rim.
    bool WellInside(int x, int y) const { return Distance(x, y) < picture.Radius() - 3.0; }

    template <typename F>
    void ForEachPixel(F f) const {
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) f(x, y);
        }
    }

    FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    CMultiBeam picture;
};

// Smallest difference between two bearings in degrees.
inline double BearingDifference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

}  // namespace korvane::test
