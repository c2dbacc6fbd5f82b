#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class FlashGrid;

// Word-list files: one line per flash word, "AAAAAA:WWWW" and CR LF, the
// address as six and the word as four upper-case hexadecimal digits.

// Reads word-list lines from bytes that arrive in pieces, and hands on
// each line's address and word. It takes more than the writer makes: a
// line ends at a CR, an LF or both; a Ctrl-Z ends the file; the first colon
// divides a line into address text and word text, each read by HexToWord
// (so case and digit counts do not matter, and only the last four
// characters count). A line without a colon, an empty one among them, is
// skipped. A line whose address text holds anything but hexadecimal digits
// and blanks, or no digit at all, names no address: read as 0 it would
// overwrite word 0, so it raises PlatformError naming its line.
class WordListReader {
public:
    using Sink = std::function<void(qint32 address, qint32 word)>;

    explicit WordListReader(Sink sink);

    // The line, counted from 1, that the first byte read starts.
    void startsAtLine(int line) { lineNumber_ = line - 1; }

    // The next bytes of the file. False once a Ctrl-Z has ended it.
    bool read(QByteArrayView bytes);
    // The end of the file: a last line without a line end counts as well.
    void finish();

private:
    // The last four characters of a text, all that HexToWord looks at.
    struct Tail {
        char chars[4];
        int size = 0;
        void add(char c);
        qint32 value() const;
    };

    void endLine();

    Sink sink_;
    bool ended_ = false;
    bool colonSeen_ = false;
    bool afterCr_ = false;        // an LF right after a CR ends no further line
    int lineNumber_ = 0;          // lines ended so far
    bool addressDigits_ = false;  // the address text holds a hex digit
    bool addressOther_ = false;   // and something but digits and blanks
    Tail address_;
    Tail word_;
};

// The file's bytes for the grid's word cells that are not empty, in
// address order; each address comes from the cell's place in the grid.
QByteArray formatWordList(const FlashGrid &grid);
