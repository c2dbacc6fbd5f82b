#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
struct ProgressStep;

// How far an operation is, and how to stop it: "37 %  7:38 left  (Esc
// stops)", the time left once the speed so far gives one. The title and
// the progress lines say the same.
QString operationProgressText(const ProgressStep &step);

// A bar with the progress text beside it, shown only while an operation
// runs. It paints over what lies below it (a status panel, a status line),
// whose text does not hold while the operation runs.
class ProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(QWidget *parent);

    // Shown at 0 %, before the first unit.
    void start();
    void showStep(const ProgressStep &step);
    // Hidden again.
    void finish();

    int percent() const;
    QString text() const;

private:
    QProgressBar *bar_;
    QLabel *label_;
};
