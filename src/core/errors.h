#pragma once

#include <QString>

#include <exception>
#include <utility>

// An error raised by the platform (a file that cannot be opened, a number
// that cannot be parsed, a stored setting that cannot be read or written).
// It ends the running handler and every handler that called it; the
// outermost entry point from the event loop shows it in the error box.
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
    const QString &text() const { return text_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};

// The error box's text: a full stop is appended when the last character's
// code is higher than that of the full stop.
QString errorBoxText(const QString &text);

// Shows the error in the application's error box.
void showPlatformError(const PlatformError &error);

// Runs one entry point from the event loop (a click, a menu choice, a timer
// tick, a dialog button) and shows any platform error it raises, so that no
// error ever crosses the event loop.
template <typename F>
void runEntryPoint(F &&handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const PlatformError &error) {
        showPlatformError(error);
    }
}
