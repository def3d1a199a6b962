#ifndef VEXA_TESTS_FAKEPARSER_H
#define VEXA_TESTS_FAKEPARSER_H

// A parser of the test's own for the tags panel in the real main window:
// it records each parse it is asked for and delivers what the test hands it.

#include "vexa/ctags/parser.h"
#include "vexa/filetype.h"

#include <QList>
#include <QString>

namespace fakeparser
{

// Records each parse it is asked for and delivers nothing by itself; the
// test finishes a parse with the tree it wants. With `fail` on it fails as
// a parser does whose program cannot run.
class FakeParser : public vexa::Parser
{
public:
    struct Request {
        int key;
        QString file;
    };
    QList<Request> requests;
    bool fail = false;

    using vexa::Parser::parse;

    void finish(int key, const QString& file, vexa::Node* root)
    {
        answered(key, file);
        deliver(key, file, root);
    }
    void timeOut(int key, const QString& file)
    {
        answered(key, file);
        parseTimedOut(key, file);
    }
    // Whether a parse of the text with this key was asked of this parser
    // and not yet finished or timed out: a parse under way that it was not
    // asked for is answered from the cache, from the event loop.
    bool waitsForTest(int key, const QString& file) const
    {
        for (const Request& r : unanswered)
            if (r.key == key && r.file == file)
                return true;
        return false;
    }

protected:
    int parse(const QString&) override
    {
        if (fail) {
            parseFailed(requestKey(), requestFileName());
            return 0;
        }
        requests.append({requestKey(), requestFileName()});
        unanswered.append({requestKey(), requestFileName()});
        return requestKey();
    }

private:
    void answered(int key, const QString& file)
    {
        for (qsizetype i = unanswered.size() - 1; i >= 0; --i)
            if (unanswered.at(i).key == key && unanswered.at(i).file == file)
                unanswered.removeAt(i);
    }
    QList<Request> unanswered;
};

inline void setParserOfAllTypes(vexa::Parser* p)
{
    for (vexa::FileType* t : vexa::FileTypeManager::self()->fileTypes())
        t->setParser(p);
}

} // namespace fakeparser

#endif
