#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts a file of hex records (Intel HEX, S-records) into its lines: a CR,
// an LF or both end a line, and a Ctrl-Z ends the file. A line keeps its
// first `longest` characters and counts all of them, so that a line too
// long for any record is known as one without being held whole.
// A line without the blanks (spaces, tabs) around it.
QByteArrayView trimmed(QByteArrayView line);

class RecordLines {
public:
    // lineEnded gets each line and its whole length. charsBefore: characters
    // of the first line that came before the bytes given, which count
    // toward its length.
    using LineEnded = std::function<void(QByteArrayView line, qsizetype length)>;
    RecordLines(qsizetype longest, LineEnded lineEnded, qsizetype charsBefore = 0);

    // The next bytes of the file. False once a Ctrl-Z has ended it.
    bool read(QByteArrayView bytes);
    // The end of the file: a last line without its line end ends too.
    void finish();

private:
    void endLine();

    qsizetype longest_;
    LineEnded lineEnded_;
    QByteArray line_;
    qsizetype length_ = 0;  // characters of the line so far
    bool afterCr_ = false;  // an LF right after a CR ends no further line
    bool stopped_ = false;  // a Ctrl-Z came
};
