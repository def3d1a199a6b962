// The context each built-in definition leaves at the end of every line of
// real code, held against the language's own rules: for C++, a small lexer
// of the language below, over the installed C++ standard library and Qt
// headers and this project's sources; for Python, the standard library's
// own tokenizer (data/python-line-ends.py) over the installed standard
// library. A line's context is what the next line starts in: a wrong one
// colours the lines after it wrong.

#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/textline.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <map>

using namespace xqwidgets;

namespace
{

// Reads the file as UTF-8 and splits it on newlines. A final newline leaves an empty last piece,
// which is dropped, and a trailing carriage return is cut from each line. For example "a\r\nb\n"
// gives "a" and "b". A file that cannot be opened yields no lines, so it adds to the file count
// but to no line counts.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    return lines;
}

// What a line-based pass cannot know, or has no context for.
const QString kRawString = QStringLiteral("(raw string)");
// Expected ends in parentheses name cases a line-based highlighter has no context for.
// Tally::compare counts a mismatch against one of them under that name instead of as wrong.
const QString kLineComment = QStringLiteral("(// comment continued)");
const QString kCharLiteral = QStringLiteral("(char literal continued)");

// The dollar sign counts as part of a name here. The number scan below also uses this to take
// letters and digit separators as part of one number.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The context a C++ line ends in by the language's rules: the translation
// phases as far as they matter here (lines joined by "\", comments, string
// and character literals with escapes, raw strings, numbers with digit
// separators, directives).
QStringList cppLineEnds(const QStringList& lines)
{
    // The lexer state carried from one physical line to the next. LineComment can outlive its line
    // only when the line ends in a backslash.
    enum Mode { Code, BlockComment, String, Char, Raw, LineComment };
    Mode mode = Code;
    // Set by the '#' that opens a logical line. It holds until that logical line ends, which is
    // the first line not continued by a backslash.
    bool directive = false;
    bool lineStart = true; // only blanks and comments so far on the logical line
    QString rawEnd;
    QStringList ends;
    for (const QString& text : lines) {
        // A trailing backslash joins the next line, except when the line starts inside a raw
        // string. There the backslash is content, so a raw string over lines ending in "\" is not
        // treated as spliced.
        const bool continued = mode != Raw && text.endsWith(QLatin1Char('\\'));
        // The joining backslash is cut so it cannot be read as an escape or a stray character.
        const QString body = continued ? text.chopped(1) : text;
        const int n = int(body.size());
        int i = 0;
        while (i < n) {
            switch (mode) {
            case Raw: {
                // rawEnd is ")", then the delimiter, then a quote. Without it on this line the
                // rest of the line stays inside the raw string.
                const int at = int(body.indexOf(rawEnd, i));
                if (at < 0) {
                    i = n;
                } else {
                    i = at + int(rawEnd.size());
                    mode = Code;
                }
                break;
            }
            case BlockComment: {
                const int at = int(body.indexOf(QLatin1String("*/"), i));
                if (at < 0) {
                    i = n;
                } else {
                    i = at + 2;
                    mode = Code;
                }
                break;
            }
            case String:
            case Char: {
                const QChar quote = mode == String ? u'"' : u'\'';
                // A backslash skips the character after it, so \" or \' does not close the
                // literal. If the escape is the last character, i passes n and the loop ends with
                // the literal still open.
                if (body[i] == u'\\')
                    i += 2;
                else if (body[i++] == quote)
                    mode = Code;
                break;
            }
            // A // comment continued by a backslash: the whole of this line belongs to it.
            case LineComment:
                i = n;
                break;
            case Code: {
                const QChar c = body[i];
                const QChar next = i + 1 < n ? body[i + 1] : QChar();
                if (c.isSpace()) {
                    ++i;
                } else if (c == u'/' && next == u'/') {
                    mode = LineComment;
                    i = n;
                } else if (c == u'/' && next == u'*') {
                    mode = BlockComment;
                    i += 2;
                } else if (c == u'#' && lineStart && !directive) {
                    directive = true;
                    lineStart = false;
                    ++i;
                } else if (c == u'"' || c == u'\'') {
                    mode = c == u'"' ? String : Char;
                    lineStart = false;
                    ++i;
                } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
                    // A number: digits, letters, dots, exponent signs and
                    // separators between digits or letters.
                    ++i;
                    while (i < n) {
                        const QChar d = body[i];
                        const QChar e = i + 1 < n ? body[i + 1] : QChar();
                        // A sign after e, E, p or P belongs to the number. For "1'0e+1'0" the scan
                        // takes 1, then '0 as a separator pair, then e+, then 1, then '0. The
                        // whole is one number, and no character literal opens.
                        if (QStringLiteral("eEpP").contains(d) && (e == u'+' || e == u'-'))
                            i += 2;
                        else if (d == u'\'' && isWordChar(e))
                            i += 2;
                        else if (isWordChar(d) || d == u'.')
                            ++i;
                        else
                            break;
                    }
                    lineStart = false;
                } else if (isWordChar(c)) {
                    // Collects a whole identifier, so a quote after "x2" or "fa" is judged by the
                    // word rule below, not as a number separator.
                    int j = i;
                    while (j < n && isWordChar(body[j]))
                        ++j;
                    const QString word = body.mid(i, j - i);
                    lineStart = false;
                    i = j;
                    // Only these prefixes directly followed by a quote start a raw string. Other
                    // words followed by a quote fall through and open an ordinary string on the
                    // next step.
                    static const QStringList rawPrefixes = {
                        QStringLiteral("R"), QStringLiteral("u8R"), QStringLiteral("uR"),
                        QStringLiteral("UR"), QStringLiteral("LR")};
                    if (j < n && body[j] == u'"' && rawPrefixes.contains(word)) {
                        // The delimiter lies between the quote and '(' and may have at most 16
                        // characters, as the language allows. For R"xy( the end becomes )xy". With
                        // no '(' or a longer delimiter, the quote is lexed as an ordinary string.
                        const int open = int(body.indexOf(QLatin1Char('('), j + 1));
                        if (open > 0 && open - j - 1 <= 16) {
                            rawEnd =
                                QLatin1Char(')') + body.mid(j + 1, open - j - 1) + QLatin1Char('"');
                            mode = Raw;
                            i = open + 1;
                        }
                    }
                } else {
                    lineStart = false;
                    ++i;
                }
                break;
            }
            }
        }
        // Raw strings and block comments carry over any line end. Strings, character literals, //
        // comments and directives carry over only a continued line. Names without parentheses are
        // context names of the highlighting definition.
        QString end;
        if (mode == Raw) {
            end = kRawString;
        } else if (mode == BlockComment) {
            end = QStringLiteral("multiLineComment");
        } else if (continued) {
            end = mode == String        ? QStringLiteral("string")
                  : mode == Char        ? kCharLiteral
                  : mode == LineComment ? kLineComment
                  : directive           ? QStringLiteral("preprocessor")
                                        : QStringLiteral("normal");
        } else {
            // The logical line ends; a literal left open ends with it.
            mode = Code;
            directive = false;
            lineStart = true;
            end = QStringLiteral("normal");
        }
        ends << end;
    }
    return ends;
}

// Exception names for Tally::compare, as with the C++ ones above.
const QString kDoctypeSubset = QStringLiteral("(inside a DOCTYPE's internal subset)");
const QString kCommentElement = QStringLiteral("(inside a COMMENT element)");

// The context an XML line ends in by the language's rules: comments, CDATA
// sections, processing instructions, declarations and tags with quoted
// attribute values. The definition takes an element named COMMENT (in any
// case) for a comment, as old HTML did; the lexer counts the lines inside
// one apart.
QStringList xmlLineEnds(const QStringList& lines)
{
    // Subset is the part of a DOCTYPE between '[' and ']'. Its ']' returns to Doctype, whose '>'
    // returns to Text.
    enum Mode { Text, Comment, CData, Instruction, Tag, Doctype, Subset };
    Mode mode = Text;
    // While set, this overrides the mode. The mode is kept as Tag, Doctype or Subset, so scanning
    // resumes there after the closing quote.
    QChar quote; // inside a quoted value of a tag or declaration
    bool commentElement = false;
    QStringList ends;
    // Moves i past the end marker if this line holds it, or else to the end of the line. It
    // returns whether the marker was found.
    auto closes = [](const QString& body, int& i, QLatin1String end) {
        const int at = int(body.indexOf(end, i));
        i = at < 0 ? int(body.size()) : at + int(end.size());
        return at >= 0;
    };
    for (const QString& body : lines) {
        const int n = int(body.size());
        int i = 0;
        while (i < n) {
            const QChar c = body[i];
            // Inside a quoted value only the matching quote matters. '>' or '[' inside it is
            // content.
            if (!quote.isNull()) {
                const int at = int(body.indexOf(quote, i));
                i = at < 0 ? n : at + 1;
                if (at >= 0)
                    quote = QChar();
                continue;
            }
            switch (mode) {
            case Comment:
                if (closes(body, i, QLatin1String("-->")))
                    mode = Text;
                break;
            case CData:
                if (closes(body, i, QLatin1String("]]>")))
                    mode = Text;
                break;
            case Instruction:
                if (closes(body, i, QLatin1String("?>")))
                    mode = Text;
                break;
            // One character at a time: a quote opens a value, '>' ends the tag or declaration, and
            // '[' inside a DOCTYPE opens the internal subset.
            case Tag:
            case Doctype:
                ++i;
                if (c == u'"' || c == u'\'')
                    quote = c;
                else if (c == u'>')
                    mode = Text;
                else if (c == u'[' && mode == Doctype)
                    mode = Subset;
                break;
            case Subset:
                // Declarations, comments and instructions up to "]".
                if (body.mid(i).startsWith(QLatin1String("<!--"))) {
                    i += 4;
                    // A comment left open here leaves the rest of the line skipped but the mode
                    // still Subset. The next line is then read as subset text, not comment.
                    if (!closes(body, i, QLatin1String("-->")))
                        i = n; // a comment over lines in the subset: rare enough
                } else {
                    ++i;
                    if (c == u'"' || c == u'\'')
                        quote = c;
                    else if (c == u']')
                        mode = Doctype;
                }
                break;
            // Only '<' can change the mode from plain text. The longer markers are tried before
            // the plain tag.
            case Text: {
                const QStringView rest = QStringView(body).mid(i);
                if (c != u'<') {
                    ++i;
                } else if (rest.startsWith(QLatin1String("<![CDATA["))) {
                    mode = CData;
                    i += 9;
                } else if (rest.startsWith(QLatin1String("<!--"))) {
                    mode = Comment;
                    i += 4;
                } else if (rest.startsWith(QLatin1String("<?"))) {
                    mode = Instruction;
                    i += 2;
                } else if (rest.startsWith(QLatin1String("<!DOCTYPE"))) {
                    mode = Doctype;
                    i += 9;
                } else {
                    // The open and close COMMENT tags are still scanned as tags. The flag persists
                    // over lines until the closing tag and affects only lines that end in plain
                    // text.
                    static const QRegularExpression open(QStringLiteral("^<COMMENT\\s*>"),
                                                         QRegularExpression::CaseInsensitiveOption);
                    static const QRegularExpression close(
                        QStringLiteral("^</COMMENT\\s*>"),
                        QRegularExpression::CaseInsensitiveOption);
                    if (open.match(rest).hasMatch())
                        commentElement = true;
                    else if (close.match(rest).hasMatch())
                        commentElement = false;
                    mode = Tag;
                    ++i;
                }
                break;
            }
            }
        }
        // An open subset outranks an open quote. An open quote is named by its kind, tagstring1
        // for double and tagstring2 for single, whatever mode it sits in.
        QString end;
        if (mode == Subset)
            end = kDoctypeSubset;
        else if (!quote.isNull())
            end = quote == u'"' ? QStringLiteral("tagstring1") : QStringLiteral("tagstring2");
        else if (mode == Comment)
            end = QStringLiteral("comment1");
        else if (mode == CData)
            end = QStringLiteral("cdata");
        else if (mode == Instruction)
            end = QStringLiteral("xmldef");
        else if (mode == Tag || mode == Doctype)
            end = QStringLiteral("tag");
        else if (commentElement)
            end = kCommentElement;
        else
            end = QStringLiteral("normal");
        ends << end;
    }
    return ends;
}

// Tallies of one corpus: lines whose end differs, with the first few shown,
// and lines no line-based pass can know.
struct Tally {
    // Count of compare calls, one per file or per test case.
    qint64 files = 0;
    qint64 lines = 0;
    qint64 wrong = 0;
    // Mismatch counts keyed by exception name. std::map keeps the summary in sorted name order.
    std::map<QString, qint64> exceptions;
    // At most 20 mismatch messages, each cut to the first 120 characters of its line.
    QStringList shown;

    // Highlights the lines in order from context 0, feeding each line the context the last one
    // returned. The context index is turned into a name; an index out of range gives an empty
    // name. A mismatch is filed as an exception when the expected name is parenthesized, or when
    // an empty line keeps its start context. Otherwise it counts as wrong.
    void compare(const QString& path, const QStringList& lines, const QStringList& want,
                 TextHighlight& hl)
    {
        ++files;
        const QStringList names = hl.contextNames();
        int ctx = 0;
        for (int i = 0; i < lines.size(); ++i) {
            TextLine line(lines.at(i));
            const int start = ctx;
            ctx = hl.doHighlight(ctx, &line);
            ++this->lines;
            const QString got = names.value(ctx);
            const QString& expected = want.at(i);
            if (got == expected)
                continue;
            if (expected.startsWith(QLatin1Char('('))) {
                ++exceptions[expected];
            } else if (lines.at(i).isEmpty() && ctx == start) {
                // An empty line keeps the context it starts in.
                ++exceptions[QStringLiteral("(empty line after a continued line)")];
            } else {
                ++wrong;
                if (shown.size() < 20)
                    shown << QStringLiteral("%1:%2: ends in %3, not %4: %5")
                                 .arg(path)
                                 .arg(i + 1)
                                 .arg(got, expected, lines.at(i).left(120));
            }
        }
    }
    // Builds text such as "12 files, 3400 lines, 0 wrong; (raw string) 5", with one part per
    // exception name.
    QString summary() const
    {
        QString s = QStringLiteral("%1 files, %2 lines, %3 wrong").arg(files).arg(lines).arg(wrong);
        for (const auto& [what, count] : exceptions)
            s += QStringLiteral("; %1 %2").arg(what).arg(count);
        return s;
    }
};

// The C++ corpus is every installed standard library version under /usr/include/c++, the Qt
// headers and the project's sources. It is sorted so the order of files, and so the first
// mismatches shown, stay the same from run to run.
QStringList cppCorpus()
{
    QStringList files;
    // An empty filter list takes every file, since standard library headers often have no
    // extension.
    auto add = [&files](const QString& root, const QStringList& filters) {
        QDirIterator it(root, filters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The peer component's headers are not ours to read.
            if (!path.contains(QLatin1String("/Qsci/")))
                files << path;
        }
    };
    for (const QString& version :
         QDir(QStringLiteral("/usr/include/c++")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        add(QStringLiteral("/usr/include/c++/") + version, {});
    add(QLibraryInfo::path(QLibraryInfo::HeadersPath), {QStringLiteral("*.h")});
    add(QStringLiteral(VEXA_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
    files.sort();
    return files;
}

// XML corpus: system data directories plus the project's own .xml, .ui and .qrc files, sorted for
// a stable order.
QStringList xmlCorpus()
{
    QStringList files;
    for (const char* root : {"/usr/share/mime", "/usr/share/dbus-1", "/usr/share/glib-2.0",
                             "/usr/share/xml", "/usr/share/polkit-1"}) {
        QDirIterator it(QLatin1String(root), {QStringLiteral("*.xml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    QDirIterator own(QStringLiteral(VEXA_SOURCE_DIR "/src"),
                     {QStringLiteral("*.xml"), QStringLiteral("*.ui"), QStringLiteral("*.qrc")},
                     QDir::Files, QDirIterator::Subdirectories);
    while (own.hasNext())
        files << own.next();
    files.sort();
    return files;
}

} // namespace

class TestHighlightLanguages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cpp_data();
    void cpp();
    void cppDirectives_data();
    void cppDirectives();
    void xml();
    void python();
    void cleanupTestCase();

private:
    // Runs the tokenizer script. It is started in initTestCase, read to its end in python() and
    // killed in cleanupTestCase if still running.
    QProcess m_python;
    bool m_pythonStarted = false;
};

// With no python3 found, m_pythonStarted stays false and python() skips.
void TestHighlightLanguages::initTestCase()
{
    // The tokenizer takes the longest: it runs while the C++ lines are held.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return;
    m_python.setProgram(python);
    m_python.setArguments({QStringLiteral(VEXA_TEST_DATA "/python-line-ends.py")});
    // Read-only: the script gets no input and writes its results to standard output.
    m_python.start(QIODevice::ReadOnly);
    m_pythonStarted = m_python.waitForStarted();
}

// The same corpus is checked under both keys "cpp" and "ch".
void TestHighlightLanguages::cpp_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("cpp") << QStringLiteral("cpp");
    QTest::newRow("ch") << QStringLiteral("ch");
}

// One TextHighlight serves the whole corpus. Tally::compare starts each file from context 0, so no
// state passes between files.
void TestHighlightLanguages::cpp()
{
    QFETCH(QString, key);
    const QStringList files = cppCorpus();
    QVERIFY2(files.size() > 100, "the project's sources at least");
    TextHighlight hl(key, nullptr);
    Tally tally;
    for (const QString& path : files) {
        const QStringList lines = readLines(path);
        tally.compare(path, lines, cppLineEnds(lines), hl);
    }
    qInfo("%s: %s", qPrintable(key), qPrintable(tally.summary()));
    // The failure message is the first 20 mismatches, one per line.
    QVERIFY2(tally.wrong == 0, qPrintable(tally.shown.join(QLatin1Char('\n'))));
}

// For "#define T 1'0 \"a\\" the lexer sees a directive, the number 1'0, and a string left open by
// the trailing backslash. The first line must therefore end in "string", and the next line must
// start coloured as a string.
void TestHighlightLanguages::cppDirectives_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("lines");
    // Digit separators in directives, which the corpus hardly holds, beside
    // the character literals they must not be taken for.
    const QList<std::pair<const char*, QStringList>> cases = {
        {"string continued after a separator", {"#define T 1'0 \"a\\", "b\" x"}},
        {"comment opened after a separator", {"#if N > 1'000 && M /* x", "y */ int z;"}},
        {"separator ends the line", {"#if N > 1'000", "int s = \"'\";"}},
        {"hexadecimal, then a string", {"#define H 0xA'B'c \"s\\", "t\" u"}},
        {"directive continued after a separator", {"#define K 0x1'F\\", "  + 2 /* c", "*/ x"}},
        {"character literal, then a comment", {"#define Q 'a' /* x", "*/ y"}},
        {"exponent with a separator", {"#if 1'0e+1'0 > 1.5 /* x", "*/"}},
        {"u8 character, then a comment", {"#if C == u8'a' /* x", "*/ y"}},
        {"u8 character, then a string continued", {"#define U u8'a' \"s\\", "t\" u"}},
        {"u8 character ends the line", {"#define U u8'a'", "int s = \"'\";"}},
        {"name with digits before a character", {"#define V x2'b' /* x", "*/"}},
        {"separator after a letter of a name", {"#define W fa'b' \"s\\", "t\""}},
        {"u8 character outside a directive", {"auto c = u8'a'; /* x", "*/ y"}},
    };
    // Each case becomes one row per key, named like "cpp: string continued after a separator".
    for (const char* key : {"cpp", "ch"}) {
        for (const auto& [name, lines] : cases)
            QTest::addRow("%s: %s", key, name) << QString::fromLatin1(key) << lines;
    }
}

// Each line ends as the language's rules say, and a line that starts in a
// string continued from a directive is coloured as a string.
void TestHighlightLanguages::cppDirectives()
{
    // First the line ends are checked as in cpp(). Then each line is highlighted again from the
    // previous line's end, and the attribute of its first character is looked up.
    QFETCH(QString, key);
    QFETCH(QStringList, lines);
    TextHighlight hl(key, nullptr);
    const QStringList want = cppLineEnds(lines);
    Tally tally;
    tally.compare(key, lines, want, hl);
    QVERIFY2(tally.wrong == 0, qPrintable(tally.shown.join(QLatin1Char('\n'))));
    int ctx = 0;
    for (int i = 0; i < lines.size(); ++i) {
        TextLine line(lines.at(i));
        const int end = hl.doHighlight(ctx, &line);
        hl.highlight(&line);
        // The previous line ended in "string", so this line starts inside the string, and its
        // first character must carry the String attribute.
        if (i > 0 && want.at(i - 1) == QLatin1String("string"))
            QCOMPARE(hl.attribute(line.attribute(0))->itemName, QStringLiteral("String"));
        // Threading the context as compare does keeps this pass in step with the checked ends.
        ctx = end;
    }
}

// Same check as cpp() with the XML definition and xmlLineEnds.
void TestHighlightLanguages::xml()
{
    const QStringList files = xmlCorpus();
    QVERIFY2(files.size() > 20, "the project's forms and definitions at least");
    TextHighlight hl(QStringLiteral("xml"), nullptr);
    Tally tally;
    for (const QString& path : files) {
        const QStringList lines = readLines(path);
        tally.compare(path, lines, xmlLineEnds(lines), hl);
    }
    qInfo("xml: %s", qPrintable(tally.summary()));
    QVERIFY2(tally.wrong == 0, qPrintable(tally.shown.join(QLatin1Char('\n'))));
}

// Waits without a time limit for the script started in initTestCase. Its output holds "SKIP" lines
// for modules it refused, and "FILE path" lines, each followed by a line with one letter per
// source line.
void TestHighlightLanguages::python()
{
    if (!m_pythonStarted)
        QSKIP("python3 is not installed: the Python definition is not held against its tokenizer");
    QVERIFY(m_python.waitForFinished(-1));
    QCOMPARE(m_python.exitStatus(), QProcess::NormalExit);
    QVERIFY2(m_python.exitCode() == 0, m_python.readAllStandardError().constData());
    const QList<QByteArray> out = m_python.readAllStandardOutput().split('\n');

    // Maps each letter the script prints to a context name of the Python definition. An unknown
    // letter makes at() throw.
    static const std::map<char, QString> contexts = {{'n', QStringLiteral("normal")},
                                                     {'1', QStringLiteral("multistring1")},
                                                     {'2', QStringLiteral("multistring2")},
                                                     {'s', QStringLiteral("string2")},
                                                     {'d', QStringLiteral("string1")}};
    TextHighlight hl(QStringLiteral("python"), nullptr);
    Tally tally;
    int skipped = 0;
    int unequal = 0;
    // The bound i + 1 < size drops the empty piece after the last newline, and keeps each FILE
    // line's letters line within range.
    for (int i = 0; i + 1 < out.size(); ++i) {
        if (out.at(i).startsWith("SKIP ")) {
            ++skipped;
            continue;
        }
        QVERIFY2(out.at(i).startsWith("FILE "), out.at(i).constData());
        const QString path = QString::fromUtf8(out.at(i).mid(5));
        const QByteArray letters = out.at(++i);
        const QStringList lines = readLines(path);
        // A line count that differs from the letter count means the file was split differently
        // from the script's reading. It is counted apart, not compared.
        if (lines.size() != letters.size()) {
            ++unequal; // changed since the tokenizer read it
            continue;
        }
        QStringList want;
        for (char c : letters)
            want << contexts.at(c);
        tally.compare(path, lines, want, hl);
    }
    qInfo("python: %s; %d files the tokenizer refused, %d split otherwise",
          qPrintable(tally.summary()), skipped, unequal);
    // Enough files must have been compared that the standard library was actually read.
    QVERIFY2(tally.files > 100, "the standard library's modules");
    QVERIFY2(tally.wrong == 0, qPrintable(tally.shown.join(QLatin1Char('\n'))));
}

// Kills the script when python() never read it to the end, so the process does not outlive the
// test.
void TestHighlightLanguages::cleanupTestCase()
{
    // Not waited for when the Python case was not selected.
    if (m_python.state() != QProcess::NotRunning) {
        m_python.kill();
        m_python.waitForFinished();
    }
}

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestHighlightLanguages)
#include "tst_highlightlanguages.moc"
