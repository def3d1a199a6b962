#ifndef VEXA_CPPHIGHLIGHTER_H
#define VEXA_CPPHIGHLIGHTER_H

// The colouring a QPlainTextEdit user writes for C++, for the benchmarks
// that measure that peer colouring C++ beside the others.

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <vector>

namespace bench
{

// A C++ highlighter of the kind a QPlainTextEdit user writes: keywords,
// types, numbers, strings, line and block comments, preprocessor lines.
class CppHighlighter : public QSyntaxHighlighter
{
public:
    explicit CppHighlighter(QTextDocument* doc) : QSyntaxHighlighter(doc)
    {
        QTextCharFormat kw;
        kw.setForeground(Qt::blue);
        kw.setFontWeight(QFont::Bold);
        rules.push_back({QRegularExpression(QStringLiteral(
                             "\\b(class|namespace|public|private|return|if|for|while|const|"
                             "explicit|throw|bool|int|void|char|auto|struct|static)\\b")),
                         kw});
        QTextCharFormat num;
        num.setForeground(Qt::darkGray);
        rules.push_back({QRegularExpression(QStringLiteral("\\b(0x[0-9a-fA-F]+|\\d+)\\b")), num});
        QTextCharFormat str;
        str.setForeground(Qt::red);
        rules.push_back({QRegularExpression(QStringLiteral("\"(\\\\.|[^\"])*\"")), str});
        QTextCharFormat pre;
        pre.setForeground(QColor(0xc0, 0x58, 0x00));
        rules.push_back({QRegularExpression(QStringLiteral("^\\s*#.*")), pre});
        comment.setForeground(Qt::darkGreen);
        rules.push_back({QRegularExpression(QStringLiteral("//.*")), comment});
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (const Rule& r : rules) {
            auto it = r.re.globalMatch(text);
            while (it.hasNext()) {
                const auto m = it.next();
                setFormat(int(m.capturedStart()), int(m.capturedLength()), r.format);
            }
        }
        setCurrentBlockState(0);
        int start = previousBlockState() == 1 ? 0 : int(text.indexOf(QStringLiteral("/*")));
        while (start >= 0) {
            const int end = int(text.indexOf(QStringLiteral("*/"), start));
            const int len = end < 0 ? int(text.size()) - start : end - start + 2;
            if (end < 0)
                setCurrentBlockState(1);
            setFormat(start, len, comment);
            start = end < 0 ? -1 : int(text.indexOf(QStringLiteral("/*"), start + len));
        }
    }

private:
    struct Rule {
        QRegularExpression re;
        QTextCharFormat format;
    };
    std::vector<Rule> rules;
    QTextCharFormat comment;
};

} // namespace bench

#endif
