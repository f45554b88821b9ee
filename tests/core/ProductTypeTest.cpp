#include "core/ProductType.h"

#include <gtest/gtest.h>

TEST(ProductType, EachPredicateHoldsForItsOwnCodeOnly)
{
    const QString codes[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                             QStringLiteral("5"), QStringLiteral(""),  QString(),           QStringLiteral(" 3")};
    for (const QString& code : codes) {
        EXPECT_EQ(ProductType::isLaurel(code), code == QLatin1String("1")) << qPrintable(code);
        EXPECT_EQ(ProductType::isBrio(code), code == QLatin1String("2")) << qPrintable(code);
        EXPECT_EQ(ProductType::isAdvertising(code), code == QLatin1String("3")) << qPrintable(code);
        EXPECT_EQ(ProductType::isMusic(code), code == QLatin1String("4")) << qPrintable(code);
    }
}
