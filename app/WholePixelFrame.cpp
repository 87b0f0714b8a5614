/*
 * Draws frames snapped to whole device pixels, and provides a proxy style that uses this drawing
 * for a widget's shaped frames. Draw maps the layout rectangle to device pixels and rounds each
 * edge. It then fills four edge strips, and optionally the inside, each mapped back through the
 * inverse transform with antialiasing off. WholePixelFrameStyle wraps the application style by
 * name and overrides only a shaped frame whose shape is not NoFrame.
 */
#include "app/WholePixelFrame.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QStyleOption>
#include <QTransform>
#include <QWidget>

namespace Catraca {

namespace WholePixelFrame {

namespace {

// The screen pixels a widget may paint when it covers `rect`: the toolkit
// rounds each edge to the nearest pixel boundary on its own.
QRect ScreenPixels(const QTransform &toScreen, const QRect &rect)
{
    const QPointF start = toScreen.map(QPointF(rect.topLeft()));
    const QPointF end = toScreen.map(QPointF(rect.x() + rect.width(), rect.y() + rect.height()));
    // At 125 %, a rect from x 1 that is 10 wide maps to 1.25 through 13.75. That rounds to a start
    // of 1 and an end of 14, so it covers pixels 1 through 13.
    return QRect(QPoint(qRound(start.x()), qRound(start.y())), QPoint(qRound(end.x()) - 1, qRound(end.y()) - 1));
}

}  // namespace

void Draw(QPainter &painter, const QRect &rect, int width, const QColor &frame, const QBrush &fill)
{
    const QTransform toScreen = painter.deviceTransform();
    const QTransform toLayout = toScreen.inverted();
    const QRect outer = ScreenPixels(toScreen, rect);
    // The thickness follows the horizontal scale, rounded and never below 1. Width 1 at 150 %
    // gives qRound(1.5) = 2 screen pixels.
    const int thickness = qMax(1, qRound(width * toScreen.m11()));
    // Edges fall on whole screen pixels, so nothing is blended.
    const auto fillOnScreen = [&](const QRect &area, const QBrush &brush) {
        painter.fillRect(toLayout.mapRect(QRectF(area)), brush);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The four strips overlap at the corners, all in the frame colour.
    fillOnScreen(QRect(outer.left(), outer.top(), outer.width(), thickness), frame);
    fillOnScreen(QRect(outer.left(), outer.bottom() - thickness + 1, outer.width(), thickness), frame);
    fillOnScreen(QRect(outer.left(), outer.top(), thickness, outer.height()), frame);
    fillOnScreen(QRect(outer.right() - thickness + 1, outer.top(), thickness, outer.height()), frame);
    if (fill.style() != Qt::NoBrush)
        fillOnScreen(outer.adjusted(thickness, thickness, -thickness, -thickness), fill);
    painter.restore();
}

}  // namespace WholePixelFrame

void WholePixelFrameStyle::Apply(QWidget *widget)
{
    // Built from the application style's name, so this proxy wraps its own style instance. It is
    // parented to the widget, so it is deleted with the widget.
    auto *style = new WholePixelFrameStyle(QApplication::style()->name());
    style->setParent(widget);
    widget->setStyle(style);
}

void WholePixelFrameStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    if (element == CE_ShapedFrame && frame && frame->frameShape != QFrame::NoFrame) {
        // Drawn in the palette's Mid colour with no fill brush.
        WholePixelFrame::Draw(*painter, frame->rect, frame->lineWidth, frame->palette.color(QPalette::Mid));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

}  // namespace Catraca
