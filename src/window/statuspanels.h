#pragma once

#include "core/onceperframe.h"

#include <QString>
#include <QWidget>

#include <array>
#include <initializer_list>

// The main window's status bar: four text panels side by side, the last
// one reaching the right edge. A text set is kept at once (panelText) but
// painted at most once per screen frame, so an operation that reports every
// word does not repaint the bar for every word.
class StatusPanels : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelCount = 4;

    explicit StatusPanels(QWidget *parent = nullptr);

    QString panelText(int panel) const { return texts_.at(panel); }
    void setPanelText(int panel, const QString &text);
    // A short text for the narrow panel, and the whole sentence it stands
    // for as the panel's tooltip until the text changes.
    void setPanelText(int panel, const QString &text, const QString &wholeText);
    // A panel's own tooltip. The tooltip shown is that one; without one,
    // the whole text of a short one, or a text the panel cuts off.
    QString panelToolTip(int panel) const { return toolTips_.at(panel); }
    QString shownToolTip(int panel) const;
    void setPanelToolTip(int panel, const QString &text) { toolTips_.at(panel) = text; }
    int panelWidth(int panel) const { return widths_.at(panel); }
    void setPanelWidth(int panel, int width);
    // The width of a panel that shows each of the texts whole in the bar's font.
    int widthShowingWhole(std::initializer_list<QString> texts) const;
    // The rectangle panel i takes in the bar.
    QRect panelRect(int panel) const;
    // The part of it its text is painted in, with the bar's font; a longer
    // text is cut off at its right edge.
    QRect textRect(int panel) const;
    // Lays a widget over a panel (a progress line over the file panel while
    // an operation runs), kept there as the bar and the panels resize.
    void coverPanel(int panel, QWidget *cover);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::array<QString, PanelCount> texts_;
    std::array<QString, PanelCount> toolTips_;
    std::array<QString, PanelCount> wholeTexts_;
    std::array<int, PanelCount> widths_{50, 50, 50, 50};
    QWidget *cover_ = nullptr;
    int coveredPanel_ = 0;
    void placeCover();
    OncePerFrame repaint_{[this] { update(); }};
};
