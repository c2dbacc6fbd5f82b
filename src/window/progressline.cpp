#include "window/progressline.h"

#include "link/progress.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

QString progressText(int percent, qint64 secondsLeft)
{
    QString text = QStringLiteral("%1 %").arg(percent);
    if (secondsLeft >= 0) {
        const QString time =
            QStringLiteral("%1:%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
        text += QStringLiteral("  ") + QCoreApplication::translate("ProgressLine", "%1 left").arg(time);
    }
    return text + QStringLiteral("  ") + QCoreApplication::translate("ProgressLine", "(Esc stops)");
}

}  // namespace

QString operationProgressText(const ProgressStep &step)
{
    return progressText(step.percent(), step.secondsLeft());
}

ProgressLine::ProgressLine(QWidget *parent) : QWidget(parent), bar_(new QProgressBar), label_(new QLabel)
{
    setAutoFillBackground(true);  // covers the text below it
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);  // the label says the share
    // The label keeps its width as the time left shrinks; the bar takes the rest.
    label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(progressText(100, 88 * 60 + 88)));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_, 1);
    layout->addWidget(label_);
    hide();
}

void ProgressLine::start()
{
    bar_->setValue(0);
    label_->setText(progressText(0, -1));
    raise();
    show();
}

void ProgressLine::showStep(const ProgressStep &step)
{
    bar_->setValue(step.percent());
    label_->setText(operationProgressText(step));
}

void ProgressLine::finish()
{
    hide();
}

int ProgressLine::percent() const
{
    return bar_->value();
}

QString ProgressLine::text() const
{
    return label_->text();
}
