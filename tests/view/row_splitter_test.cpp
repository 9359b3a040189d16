// The frame's rows shared with a helper thread: every row exactly once, frame after
// frame, and the work of both halves finished when Run returns.

#include "view/row_splitter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(RowSplitter, EveryRowOnceAndAllDoneOnReturn) {
    CRowSplitter splitter;
    for (int rows : {0, 1, 255, 256, 1000, 1001, 2000}) {
        for (int frame = 0; frame < 20; ++frame) {
            std::vector<std::atomic<int>> seen(size_t(rows) + 1);
            std::atomic<int> callers{0};
            splitter.Run(rows, [&](int begin, int end) {
                ++callers;
                EXPECT_LE(0, begin);
                EXPECT_LE(begin, end);
                EXPECT_LE(end, rows);
                for (int y = begin; y < end; ++y) ++seen[size_t(y)];
            });
            for (int y = 0; y < rows; ++y) {
                ASSERT_EQ(seen[size_t(y)], 1) << rows << " row " << y;
            }
            if (rows >= 256 && std::thread::hardware_concurrency() > 1) {
                EXPECT_EQ(callers, 2);
            }
        }
    }
}

}  // namespace
}  // namespace korvane
