#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs an action at most once per screen frame however often it is asked
// for: the first request starts a frame-long wait, later ones within it
// join that run. An operation that reports every word thus repaints at
// the screen's pace, not the word's.
class OncePerFrame : public QObject {
public:
    explicit OncePerFrame(std::function<void()> action, QObject *parent = nullptr);

    void request();
    // Drops a pending run (the action was just done some other way).
    void cancel() { timer_.stop(); }

private:
    QTimer timer_;
};
