// SPDX-License-Identifier: GPL-3.0-or-later
#include "nightvision.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace nightvision {

namespace {

constexpr QRgb red(int value)
{
    return qRgb(value, 0, 0);
}

// What night vision replaced, for switching it off.
struct Saved {
    bool on = false;
    QString styleName;
    QPalette palette;
    QPalette toolTipPalette;
};

Saved& saved()
{
    static Saved state;
    return state;
}

// Fusion, with everything it draws passed through redRendering(). Fusion takes its colours from
// the palette, but lightens edges and bevels with translucent white, which would put grey into
// the night window; it also draws the pictures of labels and buttons as they are. Drawing each
// part into a layer and turning the layer red reaches all of that without changing any size
// (style sheets for the same would change the controls' sizes and margins).
class NightStyle : public QProxyStyle {
public:
    NightStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The keyboard focus is a frame 2 px wide in the brightest red, seen at a glance under
        // red light; the style's own 1 px frame in the highlight colour is not.
        if (element == PE_FrameFocusRect) {
            drawFocusFrame(painter, option->rect);
            return;
        }
        inRed(painter, option->rect, [&](QPainter* layer) {
            QProxyStyle::drawPrimitive(element, option, layer, widget);
        });
        const bool focused = option->state & State_HasFocus;
        if (focused && (element == PE_PanelLineEdit || element == PE_FrameLineEdit || element == PE_PanelButtonCommand))
            drawFocusFrame(painter, option->rect);
    }

    // The text cursor: Qt draws it by inverting what lies under it, which turns the black of an
    // edit field into white. The style draws it in red instead, after the field.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QLineEdit*>(widget))
            widget->installEventFilter(this);
    }
    using QProxyStyle::polish;

    void unpolish(QWidget* widget) override
    {
        if (qobject_cast<QLineEdit*>(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::unpolish;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || event->type() != QEvent::Paint)
            return QProxyStyle::eventFilter(watched, event);
        // The field paints itself first (QObject::event reaches its protected handler).
        static_cast<QObject*>(edit)->event(event);
        if (edit->hasFocus() && !edit->isReadOnly()) {
            const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            QPainter painter(edit);
            painter.fillRect(QRect(cursor.left(), cursor.top(), 1, cursor.height()),
                             QColor(red(255)));
        }
        return true;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        inRed(painter, option->rect, [&](QPainter* layer) {
            QProxyStyle::drawControl(element, option, layer, widget);
        });
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        inRed(painter, option->rect, [&](QPainter* layer) {
            QProxyStyle::drawComplexControl(control, option, layer, widget);
        });
    }

    void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment,
                        const QPixmap& pixmap) const override
    {
        QPixmap red = QPixmap::fromImage(redRendering(pixmap.toImage()));
        red.setDevicePixelRatio(pixmap.devicePixelRatio());
        QProxyStyle::drawItemPixmap(painter, rect, alignment, red);
    }

private:
    static void drawFocusFrame(QPainter* painter, const QRect& rect)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(red(255)));
        const QRegion outer(rect);
        painter->setClipRegion(outer.subtracted(QRegion(rect.adjusted(2, 2, -2, -2))));
        painter->drawRect(rect);
        painter->restore();
    }

    // Parts drawn while a layer is open (Fusion draws a scroll bar from its arrows and handle)
    // go into that layer.
    template <typename Draw>
    void inRed(QPainter* painter, const QRect& rect, Draw draw) const
    {
        if (layerOpen || rect.isEmpty()) {
            draw(painter);
            return;
        }
        // A little room around the part for focus frames and shadows drawn over its edge.
        const QRect area = rect.adjusted(-4, -4, 4, 4);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage layer(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            layerPainter.translate(-area.topLeft());
            layerPainter.setFont(painter->font());
            layerPainter.setPen(painter->pen());
            layerPainter.setBrush(painter->brush());
            layerPainter.setRenderHints(painter->renderHints());
            layerOpen = true;
            draw(&layerPainter);
            layerOpen = false;
        }
        painter->drawImage(area.topLeft(), redRendering(layer));
    }

    mutable bool layerOpen = false;
};

}   // namespace

QPalette palette()
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, QRgb active, QRgb disabled) {
        p.setColor(QPalette::Active, role, active);
        p.setColor(QPalette::Inactive, role, active);
        p.setColor(QPalette::Disabled, role, disabled);
    };
    set(QPalette::Window, red(24), red(24));
    set(QPalette::WindowText, red(220), red(150));
    set(QPalette::Base, red(0), red(24));
    set(QPalette::AlternateBase, red(16), red(16));
    set(QPalette::Text, red(220), red(150));
    set(QPalette::PlaceholderText, red(150), red(150));
    set(QPalette::Button, red(40), red(32));
    set(QPalette::ButtonText, red(220), red(150));
    set(QPalette::BrightText, red(255), red(200));
    set(QPalette::Highlight, red(140), red(40));
    set(QPalette::HighlightedText, red(0), red(150));
    set(QPalette::ToolTipBase, red(40), red(40));
    set(QPalette::ToolTipText, red(220), red(150));
    set(QPalette::Link, red(255), red(150));
    set(QPalette::LinkVisited, red(180), red(150));
    // The shades the style draws frames, bevels and gradients with.
    set(QPalette::Light, red(90), red(60));
    set(QPalette::Midlight, red(64), red(48));
    set(QPalette::Mid, red(48), red(40));
    set(QPalette::Dark, red(32), red(28));
    set(QPalette::Shadow, red(0), red(0));
    return p;
}

double redLuminance(const QColor& colour)
{
    const double c = colour.redF();
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double redContrast(const QColor& a, const QColor& b)
{
    const double la = redLuminance(a);
    const double lb = redLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isNightColour(const QColor& colour)
{
    return colour.green() <= NightGreenBlueLimit && colour.blue() <= NightGreenBlueLimit;
}

QImage redRendering(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb pixel = line[x];
            // Red stays as it is; other colours give their brightness, so that a white sign on
            // a blue disc (a message box's icon) stays readable in red.
            const int value = std::max(qRed(pixel), qGray(pixel));
            line[x] = qRgba(value, 0, 0, qAlpha(pixel));
        }
    }
    return out;
}

void apply(bool on)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    Saved& state = saved();
    if (on == state.on)
        return;
    if (on) {
        state.styleName = QApplication::style()->objectName();
        state.palette = QApplication::palette();
        state.toolTipPalette = QToolTip::palette();
        // Fusion draws every control from the palette; the platform styles of Windows and macOS
        // draw many of them from the system's own colours.
        QApplication::setStyle(new NightStyle);
        QApplication::setPalette(palette());
        QToolTip::setPalette(palette());
    } else {
        if (QStyle* style = QStyleFactory::create(state.styleName))
            QApplication::setStyle(style);
        QApplication::setPalette(state.palette);
        QToolTip::setPalette(state.toolTipPalette);
    }
    state.on = on;
}

bool isOn()
{
    return saved().on;
}

}   // namespace nightvision

QPixmap logoPixmap(const QSize& size, qreal devicePixelRatio, bool night)
{
    Q_INIT_RESOURCE(resources);
    const QSize pixels = size * devicePixelRatio;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/img/VAVozavi.svg"));
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), QSizeF(pixels)));
    painter.end();
    if (night)
        image = nightvision::redRendering(image);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon logoIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(logoPixmap(QSize(side, side), 1.0, false));
    return icon;
}
