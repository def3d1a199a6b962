#ifndef XQWIDGETS_VIEWSCROLLBAR_H
#define XQWIDGETS_VIEWSCROLLBAR_H

#include <QRect>
#include <QScrollBar>

namespace xqwidgets
{

// A scroll bar of the text view that repaints when what it shows changes.
// A long line's width grows with each key typed into it, and the bar's
// range with it: a change that moves no pixel of the thumb repainted the
// bar at every key, a paint that this style hands to worker threads in
// pieces and then waits for (milliseconds of the GUI thread where waking a
// thread is dear).
class ViewScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // What a change of the range, value or steps may alter of the bar's
    // picture: the thumb's place and size, and whether it stands at either
    // end (a style may show an arrow there as spent).
    struct Look {
        QRect thumb;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look& o) const
        {
            return thumb == o.thumb && atStart == o.atStart && atEnd == o.atEnd;
        }
    };
    Look look() const;

    Look m_painted;
    bool m_hasPainted = false;
};

} // namespace xqwidgets

#endif
