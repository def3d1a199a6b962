#include "xqwidgets/xqeditor/viewscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace xqwidgets
{

void ViewScrollBar::sliderChange(SliderChange change)
{
    // Another orientation changes everything; a range, value or step
    // changes the picture only through its look.
    if (change != SliderOrientationChange && m_hasPainted && look() == m_painted)
        return;
    QScrollBar::sliderChange(change);
}

void ViewScrollBar::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    m_painted = look();
    m_hasPainted = true;
}

ViewScrollBar::Look ViewScrollBar::look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    Look l;
    l.thumb = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    l.atStart = opt.sliderValue <= opt.minimum;
    l.atEnd = opt.sliderValue >= opt.maximum;
    return l;
}

} // namespace xqwidgets
