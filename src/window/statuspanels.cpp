#include "window/statuspanels.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <qdrawutil.h>

namespace {
constexpr int PanelGap = 2;
// The text's margins in its panel.
constexpr int TextLeft = 3;
constexpr int TextRight = 2;
}  // namespace

StatusPanels::StatusPanels(QWidget *parent) : QWidget(parent) {}

void StatusPanels::setPanelText(int panel, const QString &text)
{
    setPanelText(panel, text, QString());
}

void StatusPanels::setPanelText(int panel, const QString &text, const QString &wholeText)
{
    wholeTexts_.at(panel) = wholeText;
    if (texts_.at(panel) == text)
        return;
    texts_[panel] = text;
    repaint_.request();
}

void StatusPanels::setPanelWidth(int panel, int width)
{
    widths_.at(panel) = width;
    placeCover();
    update();
}

void StatusPanels::coverPanel(int panel, QWidget *cover)
{
    cover_ = cover;
    coveredPanel_ = panel;
    placeCover();
}

void StatusPanels::placeCover()
{
    if (cover_)
        cover_->setGeometry(panelRect(coveredPanel_));
}

void StatusPanels::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCover();
}

int StatusPanels::widthShowingWhole(std::initializer_list<QString> texts) const
{
    int widest = 0;
    for (const QString &text : texts)
        widest = qMax(widest, fontMetrics().horizontalAdvance(text));
    return widest + TextLeft + TextRight + PanelGap;
}

QRect StatusPanels::panelRect(int panel) const
{
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += widths_[i];
    const int right = panel == PanelCount - 1 ? width() : left + widths_[panel];
    return QRect(left, PanelGap, right - left - PanelGap, height() - PanelGap);
}

QRect StatusPanels::textRect(int panel) const
{
    return panelRect(panel).adjusted(TextLeft, 0, -TextRight, 0);
}

QString StatusPanels::shownToolTip(int panel) const
{
    if (!toolTips_.at(panel).isEmpty())
        return toolTips_[panel];
    if (!wholeTexts_[panel].isEmpty())
        return wholeTexts_[panel];
    const bool cutOff = fontMetrics().horizontalAdvance(texts_[panel]) > textRect(panel).width();
    return cutOff ? texts_[panel] : QString();
}

bool StatusPanels::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const QPoint at = static_cast<QHelpEvent *>(event)->pos();
    for (int panel = 0; panel < PanelCount; ++panel) {
        const QString tip = shownToolTip(panel);
        if (panelRect(panel).contains(at) && !tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this, panelRect(panel));
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void StatusPanels::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int panel = 0; panel < PanelCount; ++panel) {
        const QRect rect = panelRect(panel);
        qDrawShadePanel(&painter, rect, palette(), true, 1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect(panel), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, texts_[panel]);
    }
}
