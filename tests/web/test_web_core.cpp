// The web page's parts without a server: who is let in, which addresses and periods are understood, and the
// chart's thinning of the readings to pixel columns against a real SQLite archive.
#include "archive/ArchiveStore.h"
#include "web/WebAccess.h"
#include "web/WebPages.h"
#include "web/WebSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tarvik;

namespace {

TEST(WebAccess, LetsInOnlyTheOwnHostOrTheToken) {
    const QByteArray token = "k7Qp2xVt9LmW4rZs8NcY";
    struct Case {
        const char* name;
        QByteArray token, url, host, authorization, cookie;
        int status;
    } cases[] = {
        {"loopback, own host", {}, "/", "127.0.0.1:8088", {}, {}, 200},
        {"loopback, localhost", {}, "/site?logger=1", "localhost:8088", {}, {}, 200},
        {"loopback, another name", {}, "/", "evil.example:8088", {}, {}, 403},
        {"loopback, another port", {}, "/", "127.0.0.1:9999", {}, {}, 403},
        {"token, none given", token, "/", "10.0.0.5:8088", {}, {}, 401},
        {"token, header", token, "/", "10.0.0.5:8088", "Bearer " + token, {}, 200},
        {"token, wrong header", token, "/", "x", "Bearer " + token.left(19) + "x", {}, 401},
        {"token, prefix only", token, "/", "x", "Bearer " + token.left(10), {}, 401},
        {"token, cookie", token, "/", "x", {}, "a=b; tarvik_token=" + token + "; c=d", 200},
        {"token, wrong cookie", token, "/", "x", {}, "tarvik_token=" + token + "x", 401},
        {"token, link", token, "/site?logger=3&token=" + token + "&from=2024-01-01", "x", {}, {}, 303},
        {"token, wrong link", token, "/?token=nope", "x", {}, {}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const web::TAccessPolicy policy(c.token, 8088);
        const auto d = policy.Decide({QUrl::fromEncoded(c.url), c.host, c.authorization, c.cookie});
        EXPECT_EQ(d.Status, c.status);
        EXPECT_EQ(d.Kind == web::TAccessDecision::Allow, c.status == 200);
        if (c.status == 303) {
            EXPECT_EQ(d.Location, "/site?logger=3&from=2024-01-01");
            EXPECT_TRUE(d.SetCookie.startsWith("tarvik_token=" + token + ";"));
            EXPECT_TRUE(d.SetCookie.contains("HttpOnly") && d.SetCookie.contains("SameSite=Strict"));
        }
    }
    EXPECT_FALSE(web::TokensEqual({}, {}));
    QString why;
    EXPECT_FALSE(web::TokenAcceptable("short", &why));
    EXPECT_FALSE(web::TokenAcceptable("long-enough-but;has-a-semicolon", &why));
    EXPECT_TRUE(web::TokenAcceptable(token, &why));
}

TEST(WebSettings, ListenAddressesAndTheirMistakes) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8088", true, "127.0.0.1:8088", true}, {"localhost:9000", true, "127.0.0.1:9000", true},
        {"[::1]:8088", true, "[::1]:8088", true},         {"0.0.0.0:80", true, "0.0.0.0:80", false},
        {"192.168.1.20", true, "192.168.1.20:8088", false}, {"127.0.0.1:70000", false, "", false},
        {"example.com:80", false, "", false},             {"127.0.0.1:http", false, "", false},
        {"[::1:8088", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto l = web::ParseListen(c.text, &why);
        ASSERT_EQ(l.has_value(), c.ok) << why.toStdString();
        if (l) {
            EXPECT_EQ(l->Text(), c.shown);
            EXPECT_EQ(l->Loopback(), c.loopback);
        } else {
            EXPECT_TRUE(why.contains(c.text)) << why.toStdString();
        }
    }
}

TEST(WebPages, PeriodsOfARequest) {
    struct Case {
        const char* query;
        bool ok;
        std::optional<int64_t> from, to;
    } cases[] = {
        {"", true, {}, {}},
        {"from=2024-01-01", true, 1704067200, {}},
        {"to=2024-01-01", true, {}, 1704067200 + 86399},
        {"from=2024-01-01T06:30&to=2024-01-01T06:30:10", true, 1704090600, 1704090610},
        {"from=2024-01-01T06:30:00%2B01:00", true, 1704087000, {}},
        {"from=", true, {}, {}},
        {"from=yesterday", false, {}, {}},
        {"to=2024-02-30", false, {}, {}},
        {"from=1900-01-01", false, {}, {}},
        {"from=2024-02-01&to=2024-01-31", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        QString why;
        const auto r = web::ParsePeriod(QUrlQuery(QString::fromLatin1(c.query)), &why);
        ASSERT_EQ(r.has_value(), c.ok) << why.toStdString();
        if (r) {
            EXPECT_EQ(r->From, c.from);
            EXPECT_EQ(r->To, c.to);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
    EXPECT_EQ(web::HtmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

// A logger with one channel every 15 minutes over ten days, a day missing in the middle.
class WebChart : public ::testing::Test {
protected:
    void SetUp() override {
        store = archive::MakeSqliteArchive(dir.filePath("a.sqlite"));
        QString e;
        ASSERT_TRUE(store->Open(&e)) << e.toStdString();
        archive::TDownloadReadings d;
        d.Logger = {7, "<b>x</b>", {}};
        d.Source = "import";
        d.SampleSeconds = 900;
        d.Series = {{archive::TSeriesKind::Prn, 0, "ANALOG 1", "Level <1>", "m&m"}};
        for (int64_t t = t0; t < t0 + 10 * 86400; t += 900) {
            if (t >= t0 + 4 * 86400 && t < t0 + 5 * 86400)
                continue;
            d.Rows.push_back({t, int(d.Rows.size()) + 10, archive::TSeriesKind::Prn});
            const int64_t v = (t / 900 * 7919) % 100000 - 50000;
            d.Values.push_back(v);
            d.Present.push_back(1);
            values[t] = v;
        }
        ASSERT_TRUE(store->ImportDownload(d, t0 + 11 * 86400, &e)) << e.toStdString();
        logger = store->Loggers().front();
    }
    QTemporaryDir dir;
    std::unique_ptr<archive::TArchiveStore> store;
    archive::TArchiveLogger logger;
    std::map<int64_t, int64_t> values;
    const int64_t t0 = 1704067200;
};

TEST_F(WebChart, EachColumnHoldsTheExtremesOfItsReadingsAndTheLineBreaksAtTheGap) {
    QString e;
    const archive::TTimeRange shown{t0, t0 + 10 * 86400 - 1};
    const int width = 97;
    const auto json = web::ChartJson(*store, logger, shown, width, t0 + 11 * 86400, &e);
    ASSERT_TRUE(json) << e.toStdString();
    EXPECT_FALSE(json->contains('<')) << "markup characters leave as escapes";
    const QJsonObject o = QJsonDocument::fromJson(*json).object();
    ASSERT_FALSE(o.isEmpty()) << json->left(300).toStdString();
    EXPECT_EQ(o["readings"].toInt(), int(values.size()));
    const QJsonObject ch = o["channels"].toArray()[0].toObject();
    EXPECT_EQ(ch["title"].toString(), "Level <1>");
    EXPECT_EQ(ch["unit"].toString(), "m&m");
    // Every column against the readings that fall in it, counted here the slow way.
    const double span = double(shown.To.value() - t0 + 1);
    std::map<int, std::pair<int64_t, int64_t>> expected;
    for (const auto& [t, v] : values) {
        const int col = std::min(width - 1, int(double(t - t0) * width / span));
        auto [it, fresh] = expected.try_emplace(col, v, v);
        it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
    }
    const QJsonArray mins = ch["min"].toArray(), maxs = ch["max"].toArray();
    ASSERT_EQ(mins.size(), width);
    for (int c = 0; c < width; ++c) {
        SCOPED_TRACE(c);
        const auto it = expected.find(c);
        if (it == expected.end()) {
            EXPECT_TRUE(mins[c].isNull());
            continue;
        }
        EXPECT_DOUBLE_EQ(mins[c].toDouble(), archive::UnscaledValue(it->second.first));
        EXPECT_DOUBLE_EQ(maxs[c].toDouble(), archive::UnscaledValue(it->second.second));
    }
    // One gap of a day, and one break: at the first column after it.
    const QJsonArray gaps = o["gaps"].toArray();
    ASSERT_GE(gaps.size(), 1);
    EXPECT_EQ(qint64(gaps[0].toObject()["from"].toDouble()), t0 + 4 * 86400 - 900);
    EXPECT_EQ(qint64(gaps[0].toObject()["to"].toDouble()), t0 + 5 * 86400);
    const QJsonArray breaks = ch["breaks"].toArray();
    ASSERT_EQ(breaks.size(), 1);
    EXPECT_EQ(breaks[0].toInt(), int(double(5 * 86400) * width / span));
}

TEST_F(WebChart, SitePageEscapesWhatTheLoggerAndItsChannelsAreCalled) {
    QString e;
    const archive::TTimeRange shown{t0, t0 + 86400};
    const QByteArray html = web::SiteHtml(*store, logger, {}, shown, &e);
    EXPECT_TRUE(html.contains("Logger 7 &lt;b&gt;x&lt;/b&gt;"));
    EXPECT_TRUE(html.contains("Level &lt;1&gt;"));
    EXPECT_TRUE(html.contains("m&amp;m"));
    EXPECT_FALSE(html.contains("<b>x"));
    EXPECT_EQ(html.count("<script"), 1);
}

} // namespace
