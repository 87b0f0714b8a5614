/*
 * Draws a plain box over the whole widget: a one-layout-pixel black frame on whole screen pixels,
 * filled with the brush colour. The box never takes focus.
 */
#include "app/TShape.h"

#include "app/WholePixelFrame.h"

#include <QPainter>

namespace Catraca {

TShape::TShape(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TShape::SetBrushColor(TColor color)
{
    if (brushColor_ == color)
        return;
    brushColor_ = color;
    if (isVisible())
        repaint();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WholePixelFrame::Draw(painter, rect(), 1, ToQColor(clBlack), ToQColor(brushColor_));
}

}  // namespace Catraca
