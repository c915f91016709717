// The window as it looks, from screenshots. This program runs once per
// display scale (QT_SCALE_FACTOR 1, 1.5 and 2, see CMakeLists.txt).
// With VYO_SCREENSHOT_DIR set, the screenshots of the looks are saved there.

#include "WindowFixture.h"
#include "app/DarkLook.h"
#include "app/ReleaseListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace vyo {
namespace {

qreal ScaleOfThisRun()
{
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
}

bool Differs(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) > tolerance || qAbs(qGreen(a) - qGreen(b)) > tolerance ||
           qAbs(qBlue(a) - qBlue(b)) > tolerance;
}

// The smallest rectangle holding every pixel of `image` inside `area` that
// differs from `background`.
QRect DrawnArea(const QImage &image, const QRect &area, QRgb background)
{
    QRect drawn;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Differs(image.pixel(x, y), background, 12))
                drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

// The rectangle of the opaque pixels of `image`.
QRect OpaqueArea(const QImage &image)
{
    QRect opaque;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 64)
                opaque |= QRect(x, y, 1, 1);
        }
    }
    return opaque;
}

std::string Text(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

QRect DevicePixels(const QRect &logical, qreal ratio)
{
    return QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect();
}

class WindowLookTest : public test::WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeConfig({});
        start();
        window->show();
        QApplication::processEvents();
    }
};

TEST_F(WindowLookTest, TheRunIsAtItsScale)
{
    // Guards the other cases: a run that silently stayed at 1 would prove
    // nothing about 150% and 200%.
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), ScaleOfThisRun());
    EXPECT_DOUBLE_EQ(window->grab().devicePixelRatio(), ScaleOfThisRun());
}

TEST_F(WindowLookTest, TheWholeLogoIsDrawnInsideItsLabelAtTheScreensScale)
{
    const qreal ratio = window->devicePixelRatioF();
    const QLabel *logo = child<QLabel>("imgLogo");
    ASSERT_NE(logo, nullptr);
    const QImage shot = window->grab().toImage();
    const QRect label = DevicePixels(logo->geometry(), ratio);
    ASSERT_TRUE(shot.rect().contains(label));

    const QRect drawn = DrawnArea(shot, label, window->palette().color(QPalette::Window).rgb());
    ASSERT_FALSE(drawn.isEmpty());

    // Where the logo's opaque pixels belong: the picture fitted into the
    // label (it is square, as is the label) and centred there.
    const QImage source(QStringLiteral(":/images/logo.png"));
    ASSERT_FALSE(source.isNull());
    const QRect opaque = OpaqueArea(source);
    const qreal fit = qMin(label.width() / qreal(source.width()), label.height() / qreal(source.height()));
    const QPointF origin(label.left() + (label.width() - source.width() * fit) / 2,
                         label.top() + (label.height() - source.height() * fit) / 2);
    const QRect expected = QRectF(origin + QPointF(opaque.topLeft()) * fit, QSizeF(opaque.size()) * fit).toRect();

    const int tolerance = 3; // device pixels: rounding and smooth scaling
    SCOPED_TRACE(testing::Message() << "scale " << ratio << ", label " << Text(label) << ", drawn " << Text(drawn)
                                    << ", expected " << Text(expected));
    EXPECT_LE(qAbs(drawn.left() - expected.left()), tolerance);
    EXPECT_LE(qAbs(drawn.top() - expected.top()), tolerance);
    EXPECT_LE(qAbs(drawn.right() - expected.right()), tolerance);
    EXPECT_LE(qAbs(drawn.bottom() - expected.bottom()), tolerance);
    // Not cut at the label's edge: the opaque part ends inside it.
    if (expected.left() > label.left() + tolerance) {
        EXPECT_GT(drawn.left(), label.left());
    }
    if (expected.right() < label.right() - tolerance) {
        EXPECT_LT(drawn.right(), label.right());
    }
    if (expected.top() > label.top() + tolerance) {
        EXPECT_GT(drawn.top(), label.top());
    }
    if (expected.bottom() < label.bottom() - tolerance) {
        EXPECT_LT(drawn.bottom(), label.bottom());
    }
}

TEST_F(WindowLookTest, ALongReleaseNameIsShortenedInTheMiddleWithinTheList)
{
    // Three long names: the second differs from the first only at the end,
    // the third only in the middle.
    const QString first = QStringLiteral("Veyra Online EDU for the long winter campaign of the year 2025 A");
    const QString atTheEnd = QStringLiteral("Veyra Online EDU for the long winter campaign of the year 2025 B");
    const QString inTheMiddle = QStringLiteral("Veyra Online EDU for the LONG WINTER campaign of the year 2025 A");
    const QString url = QStringLiteral("https://127.0.0.1:9/a.zip");
    for (const char *name : {"lbEduVersions", "lbRexVersions"}) {
        SCOPED_TRACE(name);
        auto *list = child<QListWidget>(name);
        ShowReleaseList(
            list, ReleaseList{{first, url, {}}, {atTheEnd, url, {}}, {inTheMiddle, url, {}}, {first, url, {}}}, first);
        QApplication::processEvents();

        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem *item = list->item(row);
            EXPECT_EQ(item->toolTip(), item->text());
            EXPECT_TRUE(viewport.contains(list->visualItemRect(item))) << "row " << row;
            EXPECT_EQ(item->font().bold(), row == 3) << "row " << row; // the last of equal names is marked
        }
        EXPECT_EQ(list->item(3)->text(), first);
        EXPECT_GT(QFontMetrics(list->font()).horizontalAdvance(first), viewport.width()); // it cannot fit
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);

        const QImage shot = list->viewport()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const auto rowImage = [&](int row) {
            return shot.copy(DevicePixels(list->visualItemRect(list->item(row)), ratio));
        };
        // The end is shown and the middle left out.
        EXPECT_NE(rowImage(0), rowImage(1));
        EXPECT_EQ(rowImage(0), rowImage(2));
        // Nothing is drawn in the last pixel columns: the text ends inside.
        const QRect row = DevicePixels(list->visualItemRect(list->item(0)), ratio);
        const QRect edge(row.right() - 1, row.top(), 2, row.height());
        EXPECT_TRUE(
            DrawnArea(shot, edge.intersected(shot.rect()), list->palette().color(QPalette::Base).rgb()).isEmpty());
    }
}

// Marking the installed release never shortens its name: a name shown whole
// unmarked is shown whole marked (bold, with the check mark), however close
// to the list's width it is.
TEST_F(WindowLookTest, ANameThatFitsUnmarkedFitsMarked)
{
    const QString url = QStringLiteral("https://127.0.0.1:9/a.zip");
    for (const char *name : {"lbEduVersions", "lbRexVersions"}) {
        SCOPED_TRACE(name);
        auto *list = child<QListWidget>(name);
        // The row of `text` as the list draws it, shortening a name too long
        // for it as `elide` says.
        const auto row = [&](const QString &text, bool marked, Qt::TextElideMode elide) {
            ShowReleaseList(list, ReleaseList{{text, url, {}}}, marked ? text : QString());
            list->setTextElideMode(elide);
            QApplication::processEvents();
            const QImage shot = list->viewport()->grab().toImage();
            list->setTextElideMode(Qt::ElideMiddle);
            return shot.copy(DevicePixels(list->visualItemRect(list->item(0)), shot.devicePixelRatio()));
        };
        // Shown whole: drawn the same whether a name too long would be
        // shortened in the middle or cut at the edge.
        const auto whole = [&](const QString &text, bool marked) {
            return row(text, marked, Qt::ElideMiddle) == row(text, marked, Qt::ElideNone);
        };
        int wholeUnmarked = 0;
        QString text = QStringLiteral("VYO EDU 1.1");
        for (int extra = 0; extra < 14; ++extra, text += u'0') {
            SCOPED_TRACE(text.toStdString());
            const bool unmarked = whole(text, false);
            wholeUnmarked += unmarked ? 1 : 0;
            if (unmarked) {
                EXPECT_TRUE(whole(text, true));
            }
        }
        // Some names fit, and some are too long: the edge was crossed.
        EXPECT_GT(wholeUnmarked, 0);
        EXPECT_LT(wholeUnmarked, 14);
        ShowReleaseList(list, std::nullopt, QString());
    }
}

// ---------------------------------------------------------------------------
// Radio buttons and check boxes in both looks.

enum class Look { Light, Dark };

void PrintTo(Look look, std::ostream *os)
{
    *os << (look == Look::Dark ? "Dark" : "Light");
}

double Luminance(QRgb pixel)
{
    return 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
}

// The colour most pixels of `area` have.
QRgb CommonColour(const QImage &image, const QRect &area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

// How many pixels of `area` stand apart from `background` in luminance by
// at least `margin` (of 255).
int ContrastingPixels(const QImage &image, const QRect &area, QRgb background, double margin)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAbs(Luminance(image.pixel(x, y)) - Luminance(background)) >= margin)
                ++count;
        }
    }
    return count;
}

// Where the style draws the indicator of `button`, in its own coordinates.
QRect IndicatorRect(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const bool radio = qobject_cast<const QRadioButton *>(button) != nullptr;
    return button->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                           &option, button);
}

// The main window made in one look; the application's style and palette are
// put back afterwards.
class WindowInLookTest : public test::WindowFixture, public testing::WithParamInterface<Look>
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        savedStyle_ = QApplication::style()->name();
        savedPalette_ = QApplication::palette();
        ApplyDarkLook(*qApp, GetParam() == Look::Dark);
        writeConfig({});
        start();
        window->show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        WindowFixture::TearDown();
        QApplication::setStyle(QStyleFactory::create(savedStyle_));
        QApplication::setPalette(savedPalette_);
    }

private:
    QString savedStyle_;
    QPalette savedPalette_;
};

TEST_P(WindowInLookTest, EveryRadioButtonAndCheckBoxShowsItsIndicatorAgainstTheBackground)
{
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    if (qEnvironmentVariableIsSet("VYO_SCREENSHOT_DIR")) {
        const QString dir = qEnvironmentVariable("VYO_SCREENSHOT_DIR");
        QDir().mkpath(dir);
        shot.save(QStringLiteral("%1/window-%2-scale%3.png")
                      .arg(dir, GetParam() == Look::Dark ? QStringLiteral("dark") : QStringLiteral("light"))
                      .arg(ratio));
    }

    QList<QAbstractButton *> buttons;
    for (QRadioButton *radio : window->findChildren<QRadioButton *>())
        buttons.append(radio);
    for (QCheckBox *box : window->findChildren<QCheckBox *>())
        buttons.append(box);
    ASSERT_EQ(buttons.size(), 3 + 3 + 4); // engines, modes, options
    int unchecked = 0;
    for (const QAbstractButton *button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString() + (button->isChecked() ? " (checked)" : " (unchecked)"));
        unchecked += button->isChecked() ? 0 : 1;
        const QRect whole = DevicePixels(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size()), ratio);
        const QRect indicator =
            DevicePixels(IndicatorRect(button).translated(button->mapTo(window.get(), QPoint(0, 0))), ratio);
        ASSERT_TRUE(shot.rect().contains(whole));
        ASSERT_TRUE(whole.contains(indicator));
        ASSERT_GE(indicator.width(), 8);

        // What surrounds the indicator is the window's background; the
        // indicator's outline stands apart from it clearly (Fusion's light
        // look, the measure of "visible", has it at about 50 to 70 of 255),
        // not in a pixel or two but at least as many as along one side.
        const QRgb background = CommonColour(shot, whole);
        EXPECT_LT(qAbs(Luminance(background) - Luminance(window->palette().color(QPalette::Window).rgb())), 8);
        const double margin = 40;
        EXPECT_GE(ContrastingPixels(shot, indicator, background, margin), indicator.width())
            << "indicator " << Text(indicator) << " on " << Text(whole);
    }
    EXPECT_GT(unchecked, 0) << "an empty indicator is among them";
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowInLookTest, testing::Values(Look::Light, Look::Dark),
                         [](const testing::TestParamInfo<Look> &info) {
                             return info.param == Look::Dark ? std::string("Dark") : std::string("Light");
                         });

} // namespace
} // namespace vyo
