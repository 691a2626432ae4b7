// The simulated logger's day of week: Sunday = 1 ... Saturday = 7 from the date it starts with, counting
// on as its clock passes midnight.
#include "Gen1Logger.h"
#include "SimClock.h"

#include <gtest/gtest.h>

using namespace tarvik::sim;

namespace {

// Time that moves only when the test says so.
class ManualClock final : public SimClock {
public:
    int64_t monotonicMs() const override { return ms; }
    int64_t monotonicNs() const override { return ms * 1000000; }
    QDateTime localNow() const override { return {}; }
    int64_t ms = 0;
};

} // namespace

TEST(SimDayOfWeek, FollowsTheCalendarAcrossMidnight) {
    struct Case {
        QDate date;
        int dayOfWeek; // at the start
        int nextDay;   // after passing midnight
    };
    const Case cases[] = {
        {QDate(2024, 6, 15), 7, 1},  // Saturday, then Sunday
        {QDate(2024, 6, 16), 1, 2},  // Sunday
        {QDate(2024, 2, 28), 4, 5},  // Wednesday, then the leap day
        {QDate(2023, 12, 31), 1, 2}, // Sunday, then New Year
        {QDate(2000, 1, 1), 7, 1},   // Saturday
        {QDate(2031, 9, 19), 6, 7},  // Friday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        ManualClock clock;
        LoggerSettings s;
        s.startTime = QDateTime(c.date, QTime(23, 59, 50), Qt::UTC);
        s.records = 0;
        Gen1Logger logger(clock, s);
        EXPECT_EQ(logger.clockRecord().DayOfWeek, c.dayOfWeek);
        EXPECT_EQ(logger.clockRecord().Day, c.date.day());
        clock.ms = 20000;
        EXPECT_EQ(logger.clockRecord().Day, c.date.addDays(1).day());
        EXPECT_EQ(logger.clockRecord().DayOfWeek, c.nextDay);
        clock.ms += 6 * 86400000LL; // a week after the start
        EXPECT_EQ(logger.clockRecord().DayOfWeek, c.dayOfWeek);
    }
}
