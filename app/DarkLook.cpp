#include "DarkLook.h"

#include "platform/program/DarkMode.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace vyo {

namespace {

QPalette DarkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 30);
    const QColor text(235, 235, 235);
    const QColor disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(86, 156, 214));
    p.setColor(QPalette::Highlight, QColor(0, 120, 215));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

// Fusion draws the outline of radio buttons and check boxes a shade darker
// than the window colour: on a dark window that outline vanishes and an
// empty indicator cannot be seen. This style hands Fusion a light grey
// window colour for those indicators alone, so their outline comes out a
// mid grey; the fill, the dot and the check mark keep their colours.
class DarkIndicatorStyle final : public QProxyStyle
{
public:
    DarkIndicatorStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox) {
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
                QStyleOptionButton light(*button);
                for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    light.palette.setColor(group, QPalette::Window, QColor(200, 200, 200));
                QProxyStyle::drawPrimitive(element, &light, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void ApplyDarkModeFollowingSystem(QApplication &app)
{
    // High contrast colours are the player's choice; they stay.
    ApplyDarkLook(app, DesktopPrefersDark() && !DesktopUsesHighContrast());
}

void ApplyDarkLook(QApplication &app, bool dark)
{
    if (!dark)
        return;
    // The application owns the style it is given.
    app.setStyle(new DarkIndicatorStyle);
    app.setPalette(DarkPalette());
}

} // namespace vyo
