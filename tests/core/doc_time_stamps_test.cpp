#include <gtest/gtest.h>

#include <memory>

#include "document/veld_doc.h"
#include "fake_platform.h"

namespace korvane {
namespace {

// The document's time texts follow the clock, however often they are asked for.
class DocTimeStamps : public ::testing::Test {
  protected:
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
};

TEST_F(DocTimeStamps, FollowTheClockToTheMillisecond) {
    fake.clock.now = {2026, 12, 7, 10, 45, 12, 42};
    doc->MakeTimeStamps();
    EXPECT_EQ(doc->m_stampText, "07122026104512042");
    fake.clock.now.millisecond = 43;
    doc->MakeTimeStamps();
    EXPECT_EQ(doc->m_stampText, "07122026104512043");
    EXPECT_EQ(doc->m_msText, "043");
    fake.clock.now = {2027, 1, 1, 0, 0, 0, 0};
    doc->MakeTimeStamps();
    EXPECT_EQ(doc->m_dateText, "01-JAN-2027");
    EXPECT_EQ(doc->m_autoBaseName, "01JAN2027-000000");
}

// Playback writes the texts of a recorded ping; the next stamp within the same
// millisecond brings back the present time.
TEST_F(DocTimeStamps, TextsWrittenElsewhereAreMadeAgainAtTheSameTime) {
    fake.clock.now = {2026, 12, 7, 10, 45, 12, 42};
    doc->MakeTimeStamps();
    doc->m_dateText = "01-MAR-2019";
    doc->m_timeText = "08:00:00";
    doc->m_stampText = "01032019080000000";
    doc->MakeTimeStamps();
    EXPECT_EQ(doc->m_dateText, "07-DEC-2026");
    EXPECT_EQ(doc->m_timeText, "10:45:12");
    EXPECT_EQ(doc->m_stampText, "07122026104512042");
}

}  // namespace
}  // namespace korvane
