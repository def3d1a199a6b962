// Text beyond Latin, drawn by the text view beside QPlainTextEdit and
// QScintilla (all three colouring C++, in DejaVu Sans Mono 10, 1000x800
// offscreen): two pages of each script, painted 22 times (the first page,
// then the second, by turns), counted in the instructions of each widget's
// paint handler; a key with its repaint in the middle of a page of Russian
// and of CJK, counted in the instructions of the key's handling and the
// repaint it brings; loading 10 MB of Russian prose and colouring every
// line, in instructions. Then lines of hostile sequences (regional
// indicators, joiners, one right-to-left word) at two lengths: loading one,
// End and its repaint, in the GUI thread's processor time, which grows with
// the length, not faster, in DejaVu Sans Mono and in DejaVu Sans.
//
// Instructions are counted by running each case under callgrind (valgrind
// on PATH), every case a process of its own, K the editor (0 ours, 1
// QPlainTextEdit, 2 QScintilla) and S the script:
//   valgrind --tool=callgrind --toggle-collect=H bench_scripts paint K S
//   valgrind --tool=callgrind --toggle-collect='benchKeyWithRepaint*' bench_scripts key K S
//   valgrind --tool=callgrind --toggle-collect='benchLoadAndColour*' bench_scripts load
// where H is the editor's paint handler (kHandlers below). Without
// valgrind the same cases are measured in processor time. Usage:
//   bench_scripts                 the whole table
//   bench_scripts paint|key K S   one case here (for a profiler)
//   bench_scripts load            10 MB of Russian loaded and coloured here
//   bench_scripts hostile         the hostile lines only
// VEXA_BENCH_BEFORE=<path of this bench built from another tree> adds its
// figures as a column (the build before a change), measured the same way in
// the same run; VEXA_BENCH_SCRIPTS=russian,cjk limits the scripts.

#include "cpphighlighter.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>
#include <ctime>
#include <memory>

#ifdef VEXA_HAVE_QSCINTILLA
#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>
#endif

namespace
{

// The face the editors draw in; the hostile lines are drawn in a face of
// varying widths too.
QString benchFamily = QStringLiteral("DejaVu Sans Mono");

QFont benchFont()
{
    QFont f(benchFamily);
    f.setPointSize(10);
    return f;
}

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// --- The pages -------------------------------------------------------------------

// A deterministic pick from `words`, `n` words to a line of about 90
// columns, `lines` lines.
QString prose(const QStringList& words, int lines, int columns = 90)
{
    QString out;
    quint32 seed = 12345;
    for (int l = 0; l < lines; ++l) {
        QString line;
        while (line.size() < columns) {
            seed = seed * 1103515245u + 12345u;
            if (!line.isEmpty())
                line += QLatin1Char(' ');
            line += words.at(int((seed >> 8) % quint32(words.size())));
        }
        out += line;
        out += QLatin1Char('\n');
    }
    return out;
}

QStringList wordsOf(const char* utf8)
{
    return QString::fromUtf8(utf8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Two pages of each script, a page 53 rows of the 800-pixel view.
constexpr int kLines = 110;

QString page(const QString& script)
{
    if (script == QLatin1String("latin"))
        return prose(wordsOf("the quick brown fox jumps over lazy dogs while seven wizards "
                             "quietly judge boxing matches and every script of text is drawn "
                             "in its cells with care, nothing more"),
                     kLines);
    if (script == QLatin1String("russian"))
        return prose(wordsOf("съешь же ещё этих мягких французских булок да выпей чаю в "
                             "чащах юга жил бы цитрус но фальшивый экземпляр каждый редактор "
                             "рисует текст в своих ячейках быстро"),
                     kLines);
    if (script == QLatin1String("greek"))
        return prose(wordsOf("ξεσκεπάζω την ψυχοφθόρα βδελυγμία γαζέες καὶ μυρτιὲς δὲν θὰ "
                             "βρῶ πιὰ στὸ χρυσαφὶ ξέφωτο κάθε γραμματοσειρά σχεδιάζει το "
                             "κείμενο στα κελιά του"),
                     kLines);
    if (script == QLatin1String("cjk"))
        return prose(wordsOf("日本語の テキストを 表示する 編集器は 文字を セルに 描く "
                             "中文 文本 编辑器 每个 字符 占用 两个 单元格 漢字 かな カナ "
                             "東京 大阪 北京 上海"),
                     kLines, 45);
    if (script == QLatin1String("emoji"))
        return prose(wordsOf("hello 世界 😀 👍🏽 ok 日本 "
                             "🚀 text 文字 🇩🇪 ❤️ "
                             "👨‍👩‍👧 "
                             "⏱️ code 编辑 🎉 "
                             "☺️ done 漢字 🇫🇷 fine"),
                     kLines, 60);
    // C++ with comments in Russian and Chinese.
    const QStringList tokens =
        QStringLiteral("int|value|=|compute(42,|\"text\");|return|total;|for|(auto|v|:|values)|{|}|"
                       "std::vector<int>|items;|if|(ok)|const|auto&")
            .split(QLatin1Char('|'));
    QString out;
    quint32 seed = 777;
    for (int l = 0; l < kLines; ++l) {
        seed = seed * 1103515245u + 12345u;
        QString line = QString(4 * int((seed >> 10) % 3), QLatin1Char(' '));
        for (int t = 0; t < 6; ++t) {
            seed = seed * 1103515245u + 12345u;
            line += tokens.at(int((seed >> 8) % quint32(tokens.size()))) + QLatin1Char(' ');
        }
        line += (l % 2 == 0) ? QStringLiteral("// вычисляем итог по всем значениям списка")
                             : QStringLiteral("// 计算列表中所有值的总和并返回结果");
        out += line + QLatin1Char('\n');
    }
    return out;
}

const char* const kScripts[] = {"latin", "russian", "greek", "cjk", "emoji", "cpp"};

// --- The editors -----------------------------------------------------------------

struct Subject {
    virtual ~Subject() = default;
    virtual QWidget* widget() = 0;
    virtual QWidget* surface() = 0;
    virtual QScrollBar* bar() = 0;
    virtual void moveTo(int line, int column) = 0;
};

struct Ours : Subject {
    xqwidgets::TextEditorManager m;
    xqwidgets::TextEditor* e = nullptr;
    explicit Ours(const QString& text)
    {
        m.setFont(benchFont());
        e = m.createEditor(nullptr, nullptr);
        e->view()->setHighlight(QStringLiteral("C++"));
        e->document()->loadText(text);
    }
    ~Ours() override { delete e; }
    QWidget* widget() override { return e; }
    QWidget* surface() override { return e->view(); }
    QScrollBar* bar() override { return e->view()->verticalScrollBar(); }
    void moveTo(int line, int column) override
    {
        e->view()->setCursorPosition(line, column, false);
    }
};

struct Plain : Subject {
    QPlainTextEdit w;
    explicit Plain(const QString& text)
    {
        w.setFont(benchFont());
        w.setLineWrapMode(QPlainTextEdit::NoWrap);
        w.setPlainText(text);
        new bench::CppHighlighter(w.document());
    }
    QWidget* widget() override { return &w; }
    QWidget* surface() override { return w.viewport(); }
    QScrollBar* bar() override { return w.verticalScrollBar(); }
    void moveTo(int line, int column) override
    {
        QTextCursor c(w.document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        w.setTextCursor(c);
    }
};

#ifdef VEXA_HAVE_QSCINTILLA
struct Scintilla : Subject {
    QsciScintilla w;
    QsciLexerCPP lexer;
    explicit Scintilla(const QString& text)
    {
        w.setUtf8(true);
        lexer.setDefaultFont(benchFont());
        lexer.setFont(benchFont());
        w.setLexer(&lexer);
        w.setText(text);
    }
    QWidget* widget() override { return &w; }
    QWidget* surface() override { return w.viewport(); }
    QScrollBar* bar() override { return w.verticalScrollBar(); }
    void moveTo(int line, int column) override { w.setCursorPosition(line, column); }
};
#endif

std::unique_ptr<Subject> make(int kind, const QString& text)
{
    switch (kind) {
    case 0:
        return std::make_unique<Ours>(text);
    case 1:
        return std::make_unique<Plain>(text);
#ifdef VEXA_HAVE_QSCINTILLA
    case 2:
        return std::make_unique<Scintilla>(text);
#endif
    default:
        return nullptr;
    }
}

// Counts the paints the surface gets, and the processor time of those
// that come through repaint() below.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void show(Subject* s)
{
    s->widget()->resize(1000, 800);
    s->widget()->show();
    s->widget()->activateWindow();
    s->surface()->setFocus();
    QApplication::processEvents();
}

// 22 paints of the two pages, the first page and then the second by turns;
// what the first showing painted counts among them. Prints the processor
// time of the repaints.
int paintPages(int kind, const QString& script)
{
    std::unique_ptr<Subject> s = make(kind, page(script));
    if (!s)
        return 1;
    PaintCount count;
    s->surface()->installEventFilter(&count);
    show(s.get());
    double cpu = 0;
    for (int turn = 0; count.paints < 22; ++turn) {
        QScrollBar* bar = s->bar();
        bar->setValue(turn % 2 == 0 ? bar->minimum() : bar->maximum() / 2 + 1);
        QApplication::processEvents();
        const double c0 = threadCpuMs();
        s->surface()->repaint();
        cpu += threadCpuMs() - c0;
    }
    std::printf("paints %d, repaints' processor time %.2f ms\n", count.paints, cpu);
    return 0;
}

} // namespace

// A key and the repaint it brings, the unit the key figures count: apart,
// and not inlined, so that a profiler can collect it alone.
__attribute__((noinline)) void benchKeyWithRepaint(QWidget* target, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

// Ours loading `text` and colouring every line of it as C++, apart for a
// profiler as above.
__attribute__((noinline)) void benchLoadAndColour(xqwidgets::TextEditor* e, QString&& text)
{
    e->document()->loadText(std::move(text));
    xqwidgets::TextView* v = e->view();
    xqwidgets::TextDocument* doc = e->document();
    for (int i = 0; i <= doc->lastLine(); ++i) {
        xqwidgets::TextLine* l = doc->lineOf(i);
        if (!l->isHighlighted())
            v->highlight(l);
    }
}

namespace
{

constexpr int kKeys = 20;

int loadRussian()
{
    xqwidgets::TextEditorManager m;
    m.setFont(benchFont());
    xqwidgets::TextEditor* e = m.createEditor(nullptr, nullptr);
    e->view()->setHighlight(QStringLiteral("C++"));
    QString text;
    const QString two = page(QStringLiteral("russian"));
    while (text.size() < 10 * 1024 * 1024)
        text += two;
    const qsizetype size = text.size();
    const double c0 = threadCpuMs();
    benchLoadAndColour(e, std::move(text));
    std::printf("%lld characters, processor time %.1f ms\n", (long long)size, threadCpuMs() - c0);
    delete e;
    return 0;
}

int typeKeys(int kind, const QString& script)
{
    std::unique_ptr<Subject> s = make(kind, page(script));
    if (!s)
        return 1;
    show(s.get());
    s->moveTo(10, 20);
    QApplication::processEvents();
    s->surface()->repaint();
    const QString typed =
        script == QLatin1String("cjk") ? QStringLiteral("中") : QStringLiteral("ж");
    QWidget* target = kind == 0 ? s->surface() : s->widget();
    const double c0 = threadCpuMs();
    for (int i = 0; i < kKeys; ++i)
        benchKeyWithRepaint(target, typed);
    std::printf("keys %d, processor time %.3f ms a key\n", kKeys, (threadCpuMs() - c0) / kKeys);
    return 0;
}

// --- Hostile lines ---------------------------------------------------------------

// Opening a line of `n` of `unit`, End and its repaint: processor time.
QString hostile(const QString& unit, int n)
{
    const QString text = QStringLiteral("a") + unit.repeated(n) + QStringLiteral("z\n");
    const double c0 = threadCpuMs();
    std::unique_ptr<Subject> s = make(0, text);
    show(s.get());
    s->surface()->repaint();
    const double opened = threadCpuMs() - c0;
    const double c1 = threadCpuMs();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(s->surface(), &end);
    QApplication::processEvents();
    s->surface()->repaint();
    return QStringLiteral("open + paint %1 ms, End + paint %2 ms")
        .arg(opened, 0, 'f', 1)
        .arg(threadCpuMs() - c1, 0, 'f', 1);
}

int hostileLines()
{
    const struct {
        const char* name;
        QString unit;
    } kinds[] = {
        {"regional indicators", QStringLiteral("\U0001F1E6")},
        {"joiners", QStringLiteral("\u200D")},
        {"pictures joined", QStringLiteral("\U0001F468\u200D")},
        {"Hebrew letters", QStringLiteral("\u05D0")},
    };
    for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans"}) {
        benchFamily = QString::fromLatin1(family);
        std::printf("\nHostile lines, ours in %s 10, GUI thread's processor time\n", family);
        for (const auto& k : kinds) {
            for (int n : {500000, 1000000})
                std::printf("  %-20s %7d: %s\n", k.name, n, qPrintable(hostile(k.unit, n)));
        }
    }
    benchFamily = QStringLiteral("DejaVu Sans Mono");
    return 0;
}

// --- The table -------------------------------------------------------------------

const char* const kHandlers[] = {"xqwidgets::TextView::paintEvent(QPaintEvent*)",
                                 "QPlainTextEdit::paintEvent(QPaintEvent*)",
                                 "QsciScintillaBase::paintEvent(QPaintEvent*)"};

// One case, `program` run as `args`, in a process of its own: its
// instructions under callgrind, collected in `collect`, in millions; else
// the processor time it prints.
QString runCase(const QString& program, const QStringList& args, const QString& collect)
{
    static const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (valgrind.isEmpty()) {
        p.start(program, args);
        p.waitForFinished(-1);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        const qsizetype at = out.lastIndexOf(QLatin1String("time "));
        return at < 0 ? QStringLiteral("?") : out.mid(at + 5);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("callgrind.out"));
    p.start(valgrind, QStringList{QStringLiteral("--tool=callgrind"),
                                  QStringLiteral("--callgrind-out-file=") + file,
                                  QStringLiteral("--toggle-collect=") + collect, program} +
                          args);
    p.waitForFinished(-1);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("summary:") || line.startsWith("totals:"))
            return QString::number(line.mid(line.indexOf(':') + 1).trimmed().toDouble() / 1e6, 'f',
                                   1);
    }
    return QStringLiteral("?");
}

int table(const QString& self)
{
    const QString before = qEnvironmentVariable("VEXA_BENCH_BEFORE");
    const QStringList only =
        qEnvironmentVariable("VEXA_BENCH_SCRIPTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool counted = !QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty();
    std::printf("DejaVu Sans Mono 10, colouring C++, 1000x800 offscreen; %s\n",
                counted ? "millions of instructions (callgrind)" : "processor time");
    std::printf("\nThe paint handler, 22 paints of two pages\n");
    std::printf("  %-8s %12s %12s %16s %12s\n", "script", "ours", "before", "QPlainTextEdit",
                "QScintilla");
    for (const char* script : kScripts) {
        if (!only.isEmpty() && !only.contains(QLatin1String(script)))
            continue;
        QString cells[4];
        for (int kind = 0; kind < 3; ++kind) {
            cells[kind == 0 ? 0 : kind + 1] = runCase(
                self, {QStringLiteral("paint"), QString::number(kind), QLatin1String(script)},
                QLatin1String(kHandlers[kind]));
        }
        cells[1] =
            before.isEmpty()
                ? QStringLiteral("-")
                : runCase(before,
                          {QStringLiteral("paint"), QStringLiteral("0"), QLatin1String(script)},
                          QLatin1String(kHandlers[0]));
        std::printf("  %-8s %12s %12s %16s %12s\n", script, qPrintable(cells[0]),
                    qPrintable(cells[1]), qPrintable(cells[2]), qPrintable(cells[3]));
        std::fflush(stdout);
    }
    std::printf("\nLoading 10 MB of Russian and colouring every line (ours)\n");
    std::printf("  %12s %12s\n", "ours", "before");
    const QString load = QStringLiteral("benchLoadAndColour*");
    std::printf("  %12s %12s\n", qPrintable(runCase(self, {QStringLiteral("load")}, load)),
                qPrintable(before.isEmpty() ? QStringLiteral("-")
                                            : runCase(before, {QStringLiteral("load")}, load)));
    std::printf("\nA key with its repaint, the average of %d\n", kKeys);
    std::printf("  %-8s %12s %12s %16s %12s\n", "script", "ours", "before", "QPlainTextEdit",
                "QScintilla");
    for (const char* script : {"russian", "cjk"}) {
        const QString collect = QStringLiteral("benchKeyWithRepaint*");
        QString cells[4];
        for (int kind = 0; kind < 3; ++kind) {
            cells[kind == 0 ? 0 : kind + 1] =
                runCase(self, {QStringLiteral("key"), QString::number(kind), QLatin1String(script)},
                        collect);
        }
        cells[1] =
            before.isEmpty()
                ? QStringLiteral("-")
                : runCase(before,
                          {QStringLiteral("key"), QStringLiteral("0"), QLatin1String(script)},
                          collect);
        // Instructions are of all the keys: a key's share.
        for (QString& c : cells) {
            bool ok = false;
            const double v = c.toDouble(&ok);
            if (ok && counted)
                c = QString::number(v / kKeys, 'f', 2);
        }
        std::printf("  %-8s %12s %12s %16s %12s\n", script, qPrintable(cells[0]),
                    qPrintable(cells[1]), qPrintable(cells[2]), qPrintable(cells[3]));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("paint"))
        return paintPages(args.at(2).toInt(), args.at(3));
    if (args.size() >= 4 && args.at(1) == QLatin1String("key"))
        return typeKeys(args.at(2).toInt(), args.at(3));
    if (args.size() >= 2 && args.at(1) == QLatin1String("hostile"))
        return hostileLines();
    if (args.size() >= 2 && args.at(1) == QLatin1String("load"))
        return loadRussian();
    table(QCoreApplication::applicationFilePath());
    return hostileLines();
}
