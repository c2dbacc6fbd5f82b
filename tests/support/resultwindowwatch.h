#pragma once

#include <QPoint>
#include <QString>
#include <QTimer>

// Watches for the verify result window: notes what it shows and closes it
// with its button, as the user would.
class ResultWindowWatch {
public:
    ResultWindowWatch();

    int shown = 0;
    QString list;
    QString titleWhileShown;  // the main window's
    bool modal = false;
    QPoint position;

private:
    QTimer timer_;
};
