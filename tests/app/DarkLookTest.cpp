// The dark look: Fusion with a dark palette, only when asked for.
#include "app/DarkLook.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

// Puts the application's style and palette back after the test.
class DarkLookTest : public testing::Test
{
protected:
    DarkLookTest()
        : styleName_(QApplication::style()->name())
        , palette_(QApplication::palette())
    {
    }
    ~DarkLookTest() override
    {
        QApplication::setStyle(QStyleFactory::create(styleName_));
        QApplication::setPalette(palette_);
    }

    QApplication &app() { return *qobject_cast<QApplication *>(QCoreApplication::instance()); }

private:
    QString styleName_;
    QPalette palette_;
};

TEST_F(DarkLookTest, DarkUsesFusionWithADarkPalette)
{
    vyo::ApplyDarkLook(app(), true);
    // Fusion itself, or Fusion under a style that changes a detail of it.
    const QStyle *style = QApplication::style();
    if (const auto *proxy = qobject_cast<const QProxyStyle *>(style))
        style = proxy->baseStyle();
    EXPECT_EQ(style->name().toLower(), QStringLiteral("fusion"));
    const QPalette palette = QApplication::palette();
    // Light text on dark surfaces, disabled text set apart.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        EXPECT_LT(palette.color(role).lightness(), 64) << role;
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        EXPECT_GT(palette.color(role).lightness(), 192) << role;
    EXPECT_LT(palette.color(QPalette::Disabled, QPalette::Text).lightness(), 192);
}

TEST_F(DarkLookTest, NotDarkLeavesTheNormalLookAlone)
{
    const QString style = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    vyo::ApplyDarkLook(app(), false);
    EXPECT_EQ(QApplication::style()->name(), style);
    EXPECT_EQ(QApplication::palette(), palette);
}

} // namespace
