/*
 * Shows a one-line status text that hides itself when empty and can clear itself after a delay
 * through a single-shot timer. Painting shortens the text to the room the bar gives it. Show
 * always stops the timer first, so a newer text cancels an older countdown.
 */
#include "app/StatusNotice.h"

#include <QPainter>
#include <QStyle>

namespace Catraca {

StatusNotice::StatusNotice(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    lifetime_.setSingleShot(true);
    // The timeout goes through Show, so the text and tooltip are cleared along with the
    // visibility.
    connect(&lifetime_, &QTimer::timeout, this, [this] { Show(QString()); });
    hide();
}

void StatusNotice::Show(const QString &text)
{
    lifetime_.stop();
    setText(text);
    setToolTip(text);
    setVisible(!text.isEmpty());
}

void StatusNotice::ShowFor(const QString &text, std::chrono::milliseconds lifetime)
{
    Show(text);
    lifetime_.start(lifetime);
}

bool StatusNotice::IsShortened() const
{
    // Compares the text's full pixel width with the content width: 300 px of text in 200 px counts
    // as shortened.
    return contentsRect().width() < fontMetrics().horizontalAdvance(text());
}

// The bar may shrink the notice down to a few characters; it asks for its
// whole text's width all the same.
QSize StatusNotice::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Four ellipsis widths plus the side margins are the narrowest the bar may squeeze the notice
    // to.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4 + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

void StatusNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

}  // namespace Catraca
