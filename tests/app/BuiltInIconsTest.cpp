// Message boxes and dialog buttons take the style's own icons, never an icon
// theme's: a theme that has the icons is set up, and must not be used.
#include "app/BuiltInIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The colour of every icon of the theme below: no built-in icon has it.
const QColor ThemeColour(255, 0, 255);

// An icon theme "vyo-test" in a temporary folder, holding the icons the
// style asks a theme for on boxes and buttons, made the current theme; the
// application's icon settings come back afterwards.
class BuiltInIconsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(themes_.isValid());
        const QString theme = themes_.filePath(QStringLiteral("vyo-test"));
        ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/16x16/actions")));
        QFile index(theme + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=vyo-test\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(ThemeColour);
        for (const char *name : {"dialog-ok", "dialog-error", "dialog-question"})
            ASSERT_TRUE(icon.save(theme + QStringLiteral("/16x16/actions/%1.png").arg(QLatin1String(name))));
        QIcon::setThemeSearchPaths({themes_.path()});
        QIcon::setThemeName(QStringLiteral("vyo-test"));
    }

    void TearDown() override
    {
        QIcon::setThemeSearchPaths(searchPaths_);
        QIcon::setThemeName(themeName_);
    }

private:
    const QStringList searchPaths_ = QIcon::themeSearchPaths();
    const QString themeName_ = QIcon::themeName();
    QTemporaryDir themes_;
};

bool HasThemeColour(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == ThemeColour)
                return true;
        }
    }
    return false;
}

TEST_F(BuiltInIconsTest, BoxesAndButtonsTakeTheStylesOwnIconsNotTheThemes)
{
    // The theme is there to be found: without the call it would be used.
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("dialog-ok")).isNull());
    ASSERT_TRUE(HasThemeColour(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage()));

    vyo::UseBuiltInIcons();

    EXPECT_TRUE(QIcon::fromTheme(QStringLiteral("dialog-ok")).isNull());
    // The OK button's icon is the style's own, as Qt ships it.
    const QImage ok = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage();
    const QImage shipped = QIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-ok-16.png"))
                               .pixmap(16)
                               .toImage();
    ASSERT_FALSE(shipped.isNull());
    EXPECT_TRUE(ok == shipped);
    // The boxes' own icons too.
    for (const auto kind : {QMessageBox::Critical, QMessageBox::Question}) {
        QMessageBox box(kind, QStringLiteral("Title"), QStringLiteral("Text"), QMessageBox::Ok);
        const QImage icon = box.iconPixmap().toImage();
        EXPECT_FALSE(icon.isNull()) << kind;
        EXPECT_FALSE(HasThemeColour(icon)) << kind;
    }
}

} // namespace
