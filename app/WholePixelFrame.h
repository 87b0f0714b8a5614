#pragma once

#include <QBrush>
#include <QColor>
#include <QProxyStyle>
#include <QRect>

class QPainter;

namespace Catraca {

// At a screen scale that is not a whole number (125 %, 150 %) a widget starts
// part-way into a screen pixel. A one-pixel line drawn along its edge then
// falls partly outside the pixels the widget may paint, or under a child
// that covers them, and vanishes. These draw a frame on the widget's
// outermost ring of whole screen pixels instead.
namespace WholePixelFrame {

// A frame `width` layout pixels thick (at least one screen pixel) along the
// inside of `rect`, in `frame`, with the inside filled with `fill`.
void Draw(QPainter &painter, const QRect &rect, int width, const QColor &frame, const QBrush &fill = Qt::NoBrush);

}  // namespace WholePixelFrame

// The style of a memo: its own style in every respect but the frame, which
// is drawn on whole screen pixels in the palette's frame colour.
class WholePixelFrameStyle : public QProxyStyle {
public:
    // Gives the widget this style, owned by the widget.
    static void Apply(QWidget *widget);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;
};

}  // namespace Catraca
