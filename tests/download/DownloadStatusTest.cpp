// What a download window shows, from the published counts alone.
#include "download/DownloadStatus.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the two calculations behind a progress display, the text and the bar's scale, against
// tables of byte counts, so neither a window nor a transfer is needed. A total of 0 means that the
// length is unknown: the text then only counts bytes and the bar is not shown.
TEST(DownloadStatusText, WaitingThenPercentOfAKnownTotalOrTheCount)
{
    const struct
    {
        qint64 bytes, total;
        const char *text;
    } cases[] = {
        {0, 0, "Waiting for connection"},
        {0, 1000, "Waiting for connection"},
        {600, 1000, "Download @ 60% (600 of 1000 bytes)"},
        {999, 1000, "Download @ 99% (999 of 1000 bytes)"}, // rounded down
        {1000, 1000, "Download @ 100% (1000 of 1000 bytes)"},
        {1, 3, "Download @ 33% (1 of 3 bytes)"},
        {1000, 3000000000, "Download @ 0% (1000 of 3000000000 bytes)"},
        {2999999999, 3000000000, "Download @ 99% (2999999999 of 3000000000 bytes)"},
        {600, 0, "Downloaded 600 bytes"},
        {5000000000, 0, "Downloaded 5000000000 bytes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vyo::DownloadStatusText(c.bytes, c.total), QString::fromUtf8(c.text)) << c.bytes << " of " << c.total;
}

// A total above the int range and its counts are divided by the same number. 6442450944 / 3 is
// 2147483648, one above intMax, so 4 is needed: the maximum becomes 1610612736 and 1000 bytes
// become 250.
TEST(ProgressBarScale, FitsTheTotalIntoIntScalingNoMoreThanNeeded)
{
    // Held as qint64, so that intMax + 1 in the table does not overflow.
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    const struct
    {
        qint64 total;
        bool shown;
        int maximum;
        qint64 bytes;
        int value;
    } cases[] = {
        {0, false, 1, 600, 0},
        {1000, true, 1000, 600, 600},
        {1000, true, 1000, 1500, 1000}, // never beyond the end
        {intMax, true, int(intMax), intMax, int(intMax)},
        {intMax + 1, true, int((intMax + 1) / 2), intMax + 1, int((intMax + 1) / 2)},
        {6442450944, true, 1610612736, 1000, 250}, // 6 GiB: a quarter
        {6442450944, true, 1610612736, 6442450944, 1610612736},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        const vyo::ProgressBarScale scale(c.total);
        EXPECT_EQ(scale.shown(), c.shown);
        EXPECT_EQ(scale.maximum(), c.maximum);
        EXPECT_EQ(scale.value(c.bytes), c.value);
    }
}

} // namespace
