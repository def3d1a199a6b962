#include "xqwidgets/xqeditor/visualorder.h"

#include "xqwidgets/xqeditor/charcells.h"

namespace xqwidgets
{

namespace
{

// The bidirectional classes the implicit rules tell apart.
enum Class : quint8 { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, WS, ON };

Class classOf(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return L;
    case QChar::DirR:
        return R;
    case QChar::DirAL:
        return AL;
    case QChar::DirEN:
        return EN;
    case QChar::DirES:
        return ES;
    case QChar::DirET:
        return ET;
    case QChar::DirAN:
        return AN;
    case QChar::DirCS:
        return CS;
    case QChar::DirNSM:
        return NSM;
    case QChar::DirBN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
        return BN; // not followed (see the head of the header): as if absent
    case QChar::DirWS:
    case QChar::DirB:
    case QChar::DirS:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return WS;
    default:
        return ON;
    }
}

bool isNeutral(Class c)
{
    return c == WS || c == ON;
}

} // namespace

void VisualOrder::stretchAround(QStringView text, qsizetype rowFrom, qsizetype rowTo, qsizetype col,
                                qsizetype* from, qsizetype* to)
{
    const qsizetype window = col - col % kMaxStretch;
    const qsizetype low = qMax(rowFrom, window);
    qsizetype f = col;
    while (f > low && text[f - 1] != u'\t')
        --f;
    *from = f;
    *to = stretchEnd(text, f, rowTo);
}

qsizetype VisualOrder::stretchEnd(QStringView text, qsizetype from, qsizetype rowTo)
{
    const qsizetype high = qMin(qMin(rowTo, text.size()), from - from % kMaxStretch + kMaxStretch);
    qsizetype t = from;
    while (t < high && text[t] != u'\t')
        ++t;
    return t;
}

bool VisualOrder::anyRightToLeft(QStringView text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (text[i].unicode() >= 0x590 && isRightToLeft(text, i))
            return true;
    }
    return false;
}

VisualOrder::VisualOrder(QStringView text, qsizetype from, qsizetype to) : m_from(from), m_to(to)
{
    Q_ASSERT(to - from <= kMaxStretch);
    resolve(text);
}

void VisualOrder::resolve(QStringView text)
{
    const qsizetype n = m_to - m_from;
    Class t[kMaxStretch];
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype i = m_from + k;
        const char16_t u = text[i].unicode();
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
        else if (QChar::isLowSurrogate(u) && k > 0 && QChar::isHighSurrogate(text[i - 1].unicode()))
            c = QChar::surrogateToUcs4(text[i - 1].unicode(), u);
        t[k] = classOf(c);
    }
    // W1: a mark takes the class of what it is on; W2: a European number
    // after Arabic letters is an Arabic one; W3: Arabic letters are
    // right to left.
    Class previous = L;
    Class strong = L;
    for (qsizetype k = 0; k < n; ++k) {
        if (t[k] == BN)
            continue;
        if (t[k] == NSM)
            t[k] = previous;
        if (t[k] == L || t[k] == R || t[k] == AL)
            strong = t[k];
        else if (t[k] == EN && strong == AL)
            t[k] = AN;
        previous = t[k];
    }
    for (qsizetype k = 0; k < n; ++k) {
        if (t[k] == AL)
            t[k] = R;
    }
    // W4: a single separator between two numbers of one kind joins them.
    const auto before = [&](qsizetype k) {
        while (--k >= 0) {
            if (t[k] != BN)
                return t[k];
        }
        return ON;
    };
    const auto after = [&](qsizetype k) {
        while (++k < n) {
            if (t[k] != BN)
                return t[k];
        }
        return ON;
    };
    for (qsizetype k = 0; k < n; ++k) {
        if (t[k] != ES && t[k] != CS)
            continue;
        const Class b = before(k);
        if (b != after(k))
            continue;
        if (b == EN || (b == AN && t[k] == CS))
            t[k] = b;
    }
    // W5: terminators next to a European number are part of it; W6: what
    // is left of separators and terminators is neutral.
    for (qsizetype k = 0; k < n;) {
        if (t[k] != ET) {
            ++k;
            continue;
        }
        qsizetype e = k;
        while (e < n && (t[e] == ET || t[e] == BN))
            ++e;
        const bool number = before(k) == EN || (e < n && t[e] == EN);
        for (qsizetype j = k; j < e; ++j) {
            if (t[j] == ET)
                t[j] = number ? EN : ON;
        }
        k = e;
    }
    for (qsizetype k = 0; k < n; ++k) {
        if (t[k] == ES || t[k] == CS)
            t[k] = ON;
    }
    // W7: a European number after left-to-right text is left to right.
    strong = L;
    for (qsizetype k = 0; k < n; ++k) {
        if (t[k] == L || t[k] == R)
            strong = t[k];
        else if (t[k] == EN && strong == L)
            t[k] = L;
    }
    // N1, N2: neutrals between two strong sides of one direction take it,
    // the others the paragraph's (left to right); numbers count as right to
    // left here. The stretch's ends count as left to right.
    const auto side = [&](Class c) { return c == L ? L : R; };
    for (qsizetype k = 0; k < n;) {
        if (!isNeutral(t[k]) && t[k] != BN) {
            ++k;
            continue;
        }
        qsizetype e = k;
        while (e < n && (isNeutral(t[e]) || t[e] == BN))
            ++e;
        const Class b = before(k);
        const Class left = b == ON ? L : side(b);
        const Class right = e < n ? side(t[e]) : L;
        const Class resolved = left == right ? left : L;
        for (qsizetype j = k; j < e; ++j) {
            if (t[j] != BN)
                t[j] = resolved;
        }
        k = e;
    }
    // I1 and L1: levels; spaces at the stretch's end go back to the
    // paragraph's level.
    qsizetype trailing = n;
    while (trailing > 0) {
        const qsizetype i = m_from + trailing - 1;
        const QChar::Direction d = text[i].direction();
        if (d != QChar::DirWS && d != QChar::DirBN && d != QChar::DirS && d != QChar::DirLRI &&
            d != QChar::DirRLI && d != QChar::DirFSI && d != QChar::DirPDI)
            break;
        --trailing;
    }
    quint8 last = 0;
    for (qsizetype k = 0; k < n; ++k) {
        quint8 level = 0;
        if (t[k] == BN)
            level = last;
        else if (t[k] == R)
            level = 1;
        else if (t[k] == EN || t[k] == AN)
            level = 2;
        if (k >= trailing)
            level = 0;
        m_levels[k] = level;
        last = level;
        if (level == 1)
            m_mirrored = true;
    }
}

} // namespace xqwidgets
