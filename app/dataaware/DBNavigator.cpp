/*
 * Shows six navigator buttons bound through a data link to the table behind a data source. Every
 * link notification calls UpdateButtons, which asks ShouldEnable about each button against the
 * table from ActiveTable. ActiveTable is null unless the source has an open table. A click reaches
 * BtnClick, which checks the button again, runs the matching table action inside HandlerGuard::Run
 * and then emits Clicked. Icons are painted from the palette when the navigator is built. The
 * buttons are laid out across the full width again on each resize.
 */
#include "app/dataaware/DBNavigator.h"

#include "cache/table/ClientDataSet.h"
#include "cache/table/DataSource.h"
#include "cache/base/HandlerGuard.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace Catraca {

namespace {

// sizeHint gives 38 px per button, 228 px for all six.
constexpr int kButtonWidth = 38;
constexpr int kGlyphSize = 16;

// The names are in enum order, so index i names the button for TNavigateBtn value i.
const char *const ButtonNames[TDBNavigator::kButtonCount] = {"nbFirst", "nbPrior", "nbNext",
                                                            "nbLast",  "nbInsert", "nbEdit"};

// The triangle spans rows 4 to 12 of the 16-pixel glyph, with its point at row 8. left and right
// set its horizontal extent, and pointsRight puts the point on the right.
QPainterPath TrianglePointing(qreal left, qreal right, bool pointsRight)
{
    const qreal top = 4.0, bottom = 12.0, middle = 8.0;
    QPainterPath path;
    if (pointsRight) {
        path.moveTo(left, top);
        path.lineTo(right, middle);
        path.lineTo(left, bottom);
    } else {
        path.moveTo(right, top);
        path.lineTo(left, middle);
        path.lineTo(right, bottom);
    }
    path.closeSubpath();
    return path;
}

void PaintGlyph(QPainter &painter, TNavigateBtn button, const QColor &ink)
{
    painter.setRenderHint(QPainter::Antialiasing);
    switch (button) {
    case nbFirst:
        // A bar at x 4 to 6 and a left-pointing triangle from 6 to 12 together span 4 to 12.
        painter.fillRect(QRectF(4.0, 4.0, 2.0, 8.0), ink);
        painter.fillPath(TrianglePointing(6.0, 12.0, false), ink);
        break;
    case nbPrior:
        painter.fillPath(TrianglePointing(5.0, 11.0, false), ink);
        break;
    case nbNext:
        painter.fillPath(TrianglePointing(5.0, 11.0, true), ink);
        break;
    case nbLast:
        // Mirrors nbFirst: a triangle from 4 to 10, then a bar at 10 to 12.
        painter.fillPath(TrianglePointing(4.0, 10.0, true), ink);
        painter.fillRect(QRectF(10.0, 4.0, 2.0, 8.0), ink);
        break;
    case nbInsert:
        // Two 2-pixel bars cross at the glyph's centre, x and y 7 to 9.
        painter.fillRect(QRectF(7.0, 3.0, 2.0, 10.0), ink);
        painter.fillRect(QRectF(3.0, 7.0, 10.0, 2.0), ink);
        break;
    case nbEdit:
        painter.fillRect(QRectF(4.0, 4.0, 8.0, 2.0), ink);
        painter.fillPath([] {
            QPainterPath tip;
            tip.moveTo(5.0, 7.0);
            tip.lineTo(11.0, 7.0);
            tip.lineTo(8.0, 12.0);
            tip.closeSubpath();
            return tip;
        }(), ink);
        break;
    }
}

QIcon GlyphIcon(TNavigateBtn button, const QPalette &palette)
{
    QIcon icon;
    // One pixmap is painted per mode, each in that colour group's ButtonText, so a disabled
    // button's look comes from the palette.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        QPixmap pixmap(kGlyphSize, kGlyphSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Normal;
        PaintGlyph(painter, button, palette.color(group, QPalette::ButtonText));
        painter.end();
        icon.addPixmap(pixmap, mode);
    }
    return icon;
}

}  // namespace

// Every notification shown here refreshes the buttons, so their enabled state follows opening,
// closing, scrolling and edit-state changes.
class TDBNavigator::Link : public TDataLink {
public:
    explicit Link(TDBNavigator *navigator) : navigator_(navigator) {}
    void ActiveChanged() override { navigator_->UpdateButtons(); }
    void DataSetChanged() override { navigator_->UpdateButtons(); }
    void DataSetScrolled() override { navigator_->UpdateButtons(); }
    void EditingChanged() override { navigator_->UpdateButtons(); }

private:
    TDBNavigator *navigator_;
};

// Without a data source ActiveTable is null, so the final UpdateButtons starts every button
// disabled.
TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent), link_(std::make_unique<Link>(this))
{
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < kButtonCount; ++i) {
        const auto kind = static_cast<TNavigateBtn>(i);
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(ButtonNames[i]));
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(GlyphIcon(kind, palette()));
        // Only Prior and Next repeat while held, one record per repeat.
        button->setAutoRepeat(kind == nbPrior || kind == nbNext);
        // kind is captured by value, so each button calls BtnClick with its own action.
        connect(button, &QToolButton::clicked, this, [this, kind] { BtnClick(kind); });
        buttons_[i] = button;
    }
    LayOutButtons();
    UpdateButtons();
}

// Defined here, where Link is complete, so the unique_ptr can destroy it.
TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(TDataSource *source)
{
    link_->SetDataSource(source);
    UpdateButtons();
}

TDataSource *TDBNavigator::DataSource() const
{
    return link_->DataSource();
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    HandlerGuard::Run([this, button] {
        TClientDataSet *table = ActiveTable();
        // BtnClick can be called directly, so the enable rule is checked again. A button that does
        // not apply does nothing, but Clicked is still emitted.
        if (!table || !ShouldEnable(button))
            return;
        switch (button) {
        case nbFirst: table->First(); break;
        case nbPrior: table->Prior(); break;
        case nbNext: table->Next(); break;
        case nbLast: table->Last(); break;
        case nbInsert: table->Insert(); break;
        case nbEdit: table->Edit(); break;
        }
    });
    // Emitted outside the guard, so it fires even when the action threw.
    emit Clicked(button);
}

QSize TDBNavigator::sizeHint() const
{
    return {kButtonWidth * kButtonCount, 25};
}

void TDBNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayOutButtons();
}

// The buttons share the width evenly; the last one takes what is left over.
void TDBNavigator::LayOutButtons()
{
    // At width 230 each button gets 38 px, at x 0, 38, 76, 114 and 152. The last starts at 190 and
    // takes 230 − 190 = 40 px.
    const int each = width() / kButtonCount;
    for (int i = 0; i < kButtonCount; ++i) {
        const int buttonWidth = i + 1 == kButtonCount ? width() - each * i : each;
        buttons_[i]->setGeometry(each * i, 0, buttonWidth, height());
    }
}

void TDBNavigator::UpdateButtons()
{
    for (int i = 0; i < kButtonCount; ++i)
        buttons_[i]->setEnabled(ShouldEnable(static_cast<TNavigateBtn>(i)));
}

bool TDBNavigator::ShouldEnable(TNavigateBtn button) const
{
    TClientDataSet *table = ActiveTable();
    if (!table)
        return false;
    switch (button) {
    case nbFirst:
    case nbPrior:
        // First and Prior are disabled at the table's beginning, Next and Last at its end.
        return !table->Bof();
    case nbNext:
    case nbLast:
        return !table->Eof();
    case nbInsert:
        return true;
    case nbEdit:
        // Edit is offered only while browsing, not while an insert or edit is under way.
        return table->State() == dsBrowse;
    }
    // Reached only for a value outside the enum.
    return false;
}

TClientDataSet *TDBNavigator::ActiveTable() const
{
    TDataSource *source = link_->DataSource();
    TClientDataSet *table = source ? source->DataSet() : nullptr;
    // A closed table counts as no table, so every button stays disabled until it opens.
    return table && table->Active() ? table : nullptr;
}

}  // namespace Catraca
