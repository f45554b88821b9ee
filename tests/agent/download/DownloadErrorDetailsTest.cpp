#include "download/DownloadErrorDetails.h"

#include "core/ApplicationBundle.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString pageTemplate()
{
    QFile file(QStringLiteral(TARN_SOURCE_DIR "/resources/agent/error_details.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TARNDownloadError plainError()
{
    auto asset = std::make_shared<MediaAsset>();
    asset->type = QStringLiteral("Document");
    asset->title = QStringLiteral("notes");
    asset->downloadUrl = QStringLiteral("https://files.example.net/notes.txt?token=1");
    return {asset,
            QStringLiteral("TARNAgentError"),
            991,
            QStringLiteral(" checksum differs \n"),
            QStringLiteral("hashCheck"),
            QStringLiteral("The file is damaged")};
}

// Markup in any value the service or the run gives comes out as text.
struct MarkupCase {
    const char* field;
    void (*put)(TARNDownloadError& error);
};

const MarkupCase markupCases[] = {
    {"asset", [](TARNDownloadError& error) { error.asset->title = QStringLiteral("Tom & <b>Jerry"); }},
    {"type", [](TARNDownloadError& error) { error.type = QStringLiteral("Tom & <b>Jerry"); }},
    {"reason", [](TARNDownloadError& error) { error.reason = QStringLiteral("Tom & <b>Jerry"); }},
    {"description", [](TARNDownloadError& error) { error.description = QStringLiteral("Tom & <b>Jerry"); }},
    {"domain", [](TARNDownloadError& error) { error.domain = QStringLiteral("Tom & <b>Jerry"); }},
};

void PrintTo(const MarkupCase& markup, std::ostream* out)
{
    *out << markup.field;
}

class DownloadErrorDetailsMarkupTest : public testing::TestWithParam<MarkupCase> {};

TEST_P(DownloadErrorDetailsMarkupTest, AValueWithMarkupIsShownAsText)
{
    TARNDownloadError error = plainError();
    GetParam().put(error);
    const QString html = DownloadErrorDetails::render(pageTemplate(), {error}, QStringLiteral("Errors"));
    EXPECT_TRUE(html.contains(QStringLiteral("Tom &amp; &lt;b&gt;Jerry"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
}

INSTANTIATE_TEST_SUITE_P(EveryValue, DownloadErrorDetailsMarkupTest, testing::ValuesIn(markupCases),
                         [](const testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.field); });

TEST(DownloadErrorDetails, EachErrorIsOneRowWithItsDomainCodeAndTrimmedDescription)
{
    TARNDownloadError second = plainError();
    second.asset->title = QStringLiteral("second");
    second.domain = QStringLiteral("NSURLErrorDomain");
    second.code = -1001;
    second.description = QStringLiteral("timed out");
    const QString html = DownloadErrorDetails::render(pageTemplate(), {plainError(), second}, QStringLiteral("Errors"));

    EXPECT_EQ(html.count(QStringLiteral("class=\"download-error\"")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("TARNAgentError 991: checksum differs<"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("NSURLErrorDomain -1001: timed out")));
    EXPECT_TRUE(html.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(html.contains(QStringLiteral("second.txt")));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Errors</title>")));
}

TEST(DownloadErrorDetails, NoPageWithoutItsTemplate)
{
    QTemporaryDir emptyResources;
    EXPECT_TRUE(DownloadErrorDetails::render(ApplicationBundle(emptyResources.path()), {plainError()}).isEmpty());
    EXPECT_TRUE(DownloadErrorDetails::render(QStringLiteral("{{#errors}}"), {plainError()}, QString()).isEmpty());
}

} // namespace
