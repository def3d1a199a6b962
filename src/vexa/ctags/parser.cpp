#include "vexa/ctags/parser.h"

#include "vexa/ctags/node.h"
#include "vexa/utils.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/workers.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace vexa
{

namespace
{

// A tree the parser owns.
struct Tree {
    Node* root = nullptr;
    int key = 0;
    QByteArray digest;
    QString fileName;
    quint64 generation = 0;
    int holds = 0;
    // Whether it is the newest tree of its file (the one a request finds).
    bool newest = true;
};

// A cached tree waiting for its delivery from the event loop.
struct Pending {
    int key;
    QString fileName;
    Node* root;
};

using Request = std::pair<int, QString>;

// The value under `key`, or a default one.
template <typename Map>
typename Map::mapped_type valueOf(const Map& map, const typename Map::key_type& key)
{
    const auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

// Where a line that starts at `start` ends (see xy2pos); `newline` is the
// position of its newline, -1 for the last line.
int endOfLine(int start, int newline, int length)
{
    if (newline < 0)
        return start < length ? length : length + 1;
    return newline > start ? newline - 1 : newline;
}

} // namespace

class Parser::Private
{
public:
    // Standard maps, not Qt's (xqwidgets/memoryrule.h).
    std::map<const Node*, Tree*> trees;
    std::map<QString, Tree*> newest;
    // Every parse under way, with the digest of its text.
    std::map<Request, QByteArray> inFlight;
    // Per file, the digest of the text whose parse ran out of time.
    std::map<QString, QByteArray> timedOut;
    // The files that closed while a parse of theirs was under way: the tree
    // that still comes is delivered, then let go of.
    std::set<QString> closedInFlight;
    QList<Pending> nodesToSend;
    QString requestFile;
    int requestKey = 0;
    // The file of the delivery under way, for cacheNodes().
    QString delivering;
    quint64 nextGeneration = 1;
    QPixmap none;
    // Frees the trees let go of: a tree of hundreds of thousands of nodes
    // takes tens of milliseconds to free, the window's time otherwise.
    xqwidgets::Workers freeing{1, "tags freeing"};

    void free(Tree* t)
    {
        trees.erase(t->root);
        try {
            freeing.start([root = t->root](const std::atomic<bool>&) { delete root; });
        } catch (const std::bad_alloc&) {
            delete t->root; // no thread to be had: here, then
        }
        delete t;
    }

    bool anyInFlight(const QString& name) const
    {
        for (const auto& [request, digest] : inFlight) {
            if (request.second == name)
                return true;
        }
        return false;
    }
    // A closed file whose last parse has ended needs no more watching.
    void settle(const QString& name)
    {
        if (!closedInFlight.empty() && !anyInFlight(name))
            closedInFlight.erase(name);
    }
};

Parser::Parser(QObject* parent) : QObject(parent), d(new Private)
{
    setObjectName(QStringLiteral("Parser"));
    static const struct {
        int code;
        const char* name;
    } table[] = {{Node::Unknown, "Variable"},        {Node::Class, "Class"},
                 {Node::Function, "Function"},       {Node::Define, "Define"},
                 {Node::Enumerator, "Enumerator"},   {Node::FileName, "FileName"},
                 {Node::Enumeration, "Enumeration"}, {Node::Variable, "Variable"},
                 {Node::Prototype, "Prototipe"},     {Node::Structure, "Structure"},
                 {Node::Typedef, "Typedef"},         {Node::Union, "Union"},
                 {Node::Namespace, "Namespace"},     {Node::FunctionPrivate, "FunctionPrivate"}};
    for (const auto& t : table)
        pixmaps.insert(t.code, Utils::icon(QStringLiteral("16x16_t") + QLatin1String(t.name)));
    for (const auto& t : table)
        typenames.insert(t.code, QLatin1String(t.name));
    connect(this, &Parser::nodes, this, &Parser::cacheNodes);
}

Parser::~Parser()
{
    d->freeing.wait();
    for (const auto& [root, t] : d->trees) {
        delete root;
        delete t;
    }
    delete d;
}

int Parser::parseFile(const QString& fileName)
{
    QFile f(fileName);
    QString text;
    if (f.open(QIODevice::ReadOnly))
        text = QString::fromLatin1(f.readAll());
    return parse(text, fileName);
}

int Parser::parse(const QString& text, const QString& fileName)
{
    return parse(text, fileName, digest(text));
}

int Parser::parse(const QString& text, const QString& fileName, const QByteArray& dg)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("Untitled") : fileName;
    const int key = text.isEmpty() ? 0 : keyOf(dg);
    const Request request(key, name);
    // Asked for: the file is open (again), and its trees are kept.
    d->closedInFlight.erase(name);
    if (d->inFlight.count(request))
        return key;
    const auto late = d->timedOut.find(name);
    if (late != d->timedOut.end()) {
        if (late->second == dg)
            return key;
        d->timedOut.erase(late);
    }
    d->inFlight[request] = dg;
    // A request that cannot get its memory is not under way: the next one
    // asks again.
    const QString outerFile = d->requestFile;
    const int outerKey = d->requestKey;
    try {
        Tree* t = valueOf(d->newest, name);
        if (t && t->key == key && t->digest == dg) {
            // Held until delivered, so a newer tree arriving first cannot
            // free it.
            d->nodesToSend.append({key, name, t->root});
            ++t->holds;
            try {
                QTimer::singleShot(0, this, &Parser::sendNodes);
            } catch (...) {
                --t->holds;
                d->nodesToSend.removeLast();
                throw;
            }
            return key;
        }
        d->requestFile = name;
        d->requestKey = key;
        const int result = parse(text);
        d->requestFile = outerFile;
        d->requestKey = outerKey;
        return result;
    } catch (...) {
        d->requestFile = outerFile;
        d->requestKey = outerKey;
        d->inFlight.erase(request);
        throw;
    }
}

QString Parser::typeName(const Node* node) const
{
    const bool hidden = node->type == Node::Function && node->name.startsWith(QLatin1String("__"));
    return typenames.value(hidden ? int(Node::FunctionPrivate) : node->type);
}

const QPixmap* Parser::typeIcon(const Node* node) const
{
    const bool hidden = node->type == Node::Function && node->name.startsWith(QLatin1String("__"));
    const auto it = pixmaps.constFind(hidden ? int(Node::FunctionPrivate) : node->type);
    return it == pixmaps.constEnd() ? &d->none : &*it;
}

int Parser::pos2y(int pos, const QString& text)
{
    const int last = qMin(qMax(pos, 0), int(text.size()) - 1);
    const QChar* s = text.constData();
    int lines = 0;
    for (int i = 0; i <= last && s[i].unicode(); ++i)
        lines += s[i] == QLatin1Char('\n');
    return lines;
}

int Parser::pos2x(int pos, const QString& text)
{
    pos = qMax(pos, 0);
    int i = pos;
    while (i != 0 && (i >= text.size() || text.at(i) != QLatin1Char('\n')))
        --i;
    return pos - i;
}

int Parser::xy2pos(int, int y, const QString& text)
{
    const int length = int(text.size());
    int start = 0;
    for (int line = 0; line < y; ++line) {
        const int newline = int(text.indexOf(QLatin1Char('\n'), start));
        if (newline < 0)
            return length + 1;
        start = newline + 1;
    }
    return endOfLine(start, int(text.indexOf(QLatin1Char('\n'), start)), length);
}

Parser::LineEnds::LineEnds(const QString& text) : m_length(int(text.size()))
{
    for (qsizetype i = text.indexOf(QLatin1Char('\n')); i >= 0;
         i = text.indexOf(QLatin1Char('\n'), i + 1))
        m_newlines.push_back(int(i));
    m_nul = int(text.indexOf(QChar(0)));
}

Parser::LineEnds::LineEnds(int lineCount, const std::function<QString(int)>& line)
{
    m_newlines.reserve(size_t(qMax(lineCount - 1, 0)));
    for (int i = 0; i < lineCount; ++i) {
        const QString l = line(i);
        if (m_nul < 0 && l.contains(QChar(0)))
            m_nul = m_length + int(l.indexOf(QChar(0)));
        m_length += int(l.size());
        if (i + 1 < lineCount)
            m_newlines.push_back(m_length++);
    }
}

int Parser::LineEnds::line(int pos) const
{
    // As pos2y(): the newlines at positions 0..pos, before the first U+0000.
    int last = qMin(qMax(pos, 0), m_length - 1);
    if (m_nul >= 0)
        last = qMin(last, m_nul - 1);
    return int(std::upper_bound(m_newlines.cbegin(), m_newlines.cend(), last) -
               m_newlines.cbegin());
}

int Parser::LineEnds::pos(int y) const
{
    y = qMax(y, 0);
    const int count = int(m_newlines.size());
    if (y > count)
        return m_length + 1;
    const int start = y == 0 ? 0 : m_newlines[size_t(y - 1)] + 1;
    return endOfLine(start, y < count ? m_newlines[size_t(y)] : -1, m_length);
}

QByteArray Parser::digest(const QString& text)
{
    return Digest().finish(text);
}

std::optional<QByteArray> Parser::digest(const QString& text, const std::atomic<bool>& stop)
{
    Digest d;
    if (!d.add(text, &stop))
        return std::nullopt;
    return d.finish(text);
}

namespace
{

// Blocks of this many UTF-16 units are hashed one after the other, each
// hash seeding the next.
constexpr qsizetype kDigestBlock = 1 << 16;

} // namespace

Parser::Digest::Digest()
{
    // Two chains of hashes under seeds drawn per process: no text can be
    // made to share another's digest.
    static const quint64 seeds[2] = {QRandomGenerator::system()->generate64(),
                                     QRandomGenerator::system()->generate64()};
    m_hash[0] = seeds[0];
    m_hash[1] = seeds[1];
}

bool Parser::Digest::add(const QString& text, const std::atomic<bool>* stop)
{
    for (; text.size() - m_done >= kDigestBlock; m_done += kDigestBlock) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        for (quint64& h : m_hash)
            h = quint64(qHashBits(text.utf16() + m_done, size_t(kDigestBlock) * 2, size_t(h)));
    }
    return true;
}

QByteArray Parser::Digest::finish(const QString& text)
{
    add(text);
    // The rest, and the length, so that a text never shares the digest of
    // one it begins with.
    const quint64 length = quint64(text.size());
    for (quint64& h : m_hash) {
        h = quint64(qHashBits(text.utf16() + m_done, size_t(text.size() - m_done) * 2, size_t(h)));
        h = quint64(qHashBits(&length, sizeof length, size_t(h)));
    }
    m_done = text.size();
    return QByteArray(reinterpret_cast<const char*>(m_hash), sizeof m_hash);
}

int Parser::keyOf(const QByteArray& digest)
{
    quint32 key = 0;
    for (int i = 0; i < 4 && i < digest.size(); ++i)
        key = (key << 8) | quint8(digest.at(i));
    return int(key);
}

int Parser::calculateKey(const QString& text)
{
    return text.isEmpty() ? 0 : keyOf(digest(text));
}

void Parser::hold(Node* root)
{
    if (Tree* t = valueOf(d->trees, root))
        ++t->holds;
}

void Parser::release(Node* root)
{
    Tree* t = valueOf(d->trees, root);
    if (!t || t->holds == 0)
        return;
    if (--t->holds == 0 && !t->newest)
        d->free(t);
}

quint64 Parser::generation(const Node* root) const
{
    const Tree* t = valueOf(d->trees, root);
    return t ? t->generation : 0;
}

int Parser::treeCount() const
{
    return int(d->trees.size());
}

void Parser::forgetClosed(const std::function<bool(const QString&)>& isOpen)
{
    // The names first, so that a failure to get their room changes nothing.
    std::vector<QString> closed;
    for (const auto& [name, t] : d->newest) {
        if (!isOpen(name))
            closed.push_back(name);
    }
    for (const auto& [name, digest] : d->timedOut) {
        if (!isOpen(name))
            closed.push_back(name);
    }
    for (const auto& [request, digest] : d->inFlight) {
        if (!isOpen(request.second))
            closed.push_back(request.second);
    }
    std::sort(closed.begin(), closed.end());
    closed.erase(std::unique(closed.begin(), closed.end()), closed.end());
    for (const QString& name : closed) {
        stopParsing(name);
        if (d->anyInFlight(name))
            d->closedInFlight.insert(name);
        d->timedOut.erase(name);
        const auto it = d->newest.find(name);
        if (it == d->newest.end())
            continue;
        Tree* t = it->second;
        d->newest.erase(it);
        t->newest = false;
        if (t->holds == 0)
            d->free(t);
    }
}

bool Parser::keepsFile(const QString& fileName) const
{
    const QString name = fileName.isEmpty() ? QStringLiteral("Untitled") : fileName;
    return d->newest.count(name) > 0 || d->timedOut.count(name) > 0;
}

void Parser::stopParsing(const QString&) {}

bool Parser::inFlight(int key, const QString& fileName) const
{
    return d->inFlight.count(
               Request(key, fileName.isEmpty() ? QStringLiteral("Untitled") : fileName)) > 0;
}

QString Parser::requestFileName() const
{
    return d->requestFile;
}

int Parser::requestKey() const
{
    return d->requestKey;
}

void Parser::deliver(int key, const QString& fileName, Node* root)
{
    const QString outer = d->delivering;
    d->delivering = fileName;
    // Delivered from the event loop, where nothing may throw. A tree that
    // cannot be kept for want of memory goes, and its request with it (the
    // next one parses again); one kept but not shown stays cached. Either
    // way its receivers are told.
    try {
        Q_EMIT nodes(key, root);
    } catch (const std::bad_alloc&) {
        d->delivering = outer;
        if (root && !d->trees.count(root))
            delete root;
        d->inFlight.erase(Request(key, fileName.isEmpty() ? QStringLiteral("Untitled") : fileName));
        xqwidgets::tryOrGiveUp([&] { Q_EMIT noMemory(key); });
        return;
    }
    d->delivering = outer;
    // The tree of a file that closed while it was made: its receivers have
    // seen it, and none holds it.
    Tree* t = valueOf(d->trees, root);
    if (t && !t->newest && t->holds == 0)
        d->free(t);
}

void Parser::parseFailed(int key, const QString& fileName)
{
    d->inFlight.erase(Request(key, fileName));
    d->settle(fileName);
}

bool Parser::timedOut(int key, const QString& fileName) const
{
    const QByteArray dg =
        valueOf(d->timedOut, fileName.isEmpty() ? QStringLiteral("Untitled") : fileName);
    return !dg.isEmpty() && keyOf(dg) == key;
}

void Parser::parseTimedOut(int key, const QString& fileName)
{
    const auto it = d->inFlight.find(Request(key, fileName));
    if (it == d->inFlight.end() || it->second.isEmpty())
        return;
    // A file that closed keeps no record of its text.
    if (!d->closedInFlight.count(fileName))
        d->timedOut[fileName] = it->second;
    d->inFlight.erase(it);
    d->settle(fileName);
    Q_EMIT noAnswer(key, fileName);
}

void Parser::sendNodes()
{
    const QList<Pending> pending = std::exchange(d->nodesToSend, {});
    for (const Pending& p : pending)
        deliver(p.key, p.fileName, p.root);
    for (const Pending& p : pending)
        release(p.root);
}

void Parser::cacheNodes(int key, Node* rootNode)
{
    QString name = d->delivering;
    if (name.isEmpty()) {
        // Emitted from outside deliver(): the first request for the key.
        for (const auto& [request, digest] : d->inFlight) {
            if (request.first == key) {
                name = request.second;
                break;
            }
        }
    }
    const auto flight = d->inFlight.find(Request(key, name));
    const QByteArray dg = flight == d->inFlight.end() ? QByteArray() : flight->second;
    if (!rootNode || d->trees.count(rootNode)) {
        if (flight != d->inFlight.end()) {
            d->inFlight.erase(flight);
            d->settle(name);
        }
        return; // a cached tree delivered again
    }
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    if (d->closedInFlight.count(name)) {
        // Its file closed meanwhile: owned, so that its receivers may hold
        // it, but not the file's newest; deliver() lets go of it.
        auto t = std::make_unique<Tree>();
        t->root = rootNode;
        t->key = key;
        t->fileName = name;
        t->newest = false;
        d->trees.emplace(rootNode, t.get());
        if (flight != d->inFlight.end())
            d->inFlight.erase(flight);
        d->settle(name);
        t->generation = d->nextGeneration++;
        t.release();
        return;
    }

    // What it takes is got before anything changes: a tree that cannot be
    // kept leaves the cache as it was (see deliver).
    auto t = std::make_unique<Tree>();
    t->root = rootNode;
    t->key = key;
    t->digest = dg;
    t->fileName = name;
    const auto placed = d->trees.emplace(rootNode, t.get()).first;
    Tree*& slot = [&]() -> Tree*& {
        try {
            return d->newest[name];
        } catch (...) {
            d->trees.erase(placed);
            throw;
        }
    }();
    if (flight != d->inFlight.end())
        d->inFlight.erase(flight);
    t->generation = d->nextGeneration++;
    Tree* old = std::exchange(slot, t.release());
    if (old) {
        old->newest = false;
        if (old->holds == 0)
            d->free(old);
    }
    Q_EMIT reparsed(name, rootNode);
}

} // namespace vexa
